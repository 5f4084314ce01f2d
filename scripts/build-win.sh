#!/usr/bin/env bash
# Cross-compiles the Windows programs and their tests into a build directory
# (default: build-win): plurimet-console.exe and plurimet.exe. Installs
# mingw-w64 and Wine when they are missing, and builds GoogleTest from
# Debian's sources for the cross toolchain first.
#   scripts/build-win.sh [DIR] [extra cmake arguments...]
# Run the tests afterwards with: (cd build-win && ctest)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
shift || true
scripts/install-deps.sh win

root=$PWD
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=1  # builds in other clones or build trees hit too
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

gtest_prefix=$dir/googletest/install
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for the cross toolchain"
  cmake -S /usr/src/googletest -B "$dir/googletest/build" -G Ninja "${launcher[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$dir/googletest/build" --target install >/dev/null
fi

# The parity tests compare with the POSIX build's programs when there are
# some (scripts/build.sh builds them in build/).
parity=()
[ -x "$root/build/plurimet" ] && [ -x "$root/build/plurimet-console" ] &&
  parity=(-DPM_POSIX_BUILD="$root/build")
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
        -DPLURIMET_BENCH=OFF "${parity[@]}" "$@"
elif [ ${#parity[@]} -gt 0 ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" "${parity[@]}" "$@" >/dev/null
fi
cmake --build "$dir"
