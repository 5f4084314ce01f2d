#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (warnings are
# errors; with the Python module and its pytest tests), the R package and its
# testthat tests, the Windows build (cross-compiled, its tests under Wine), the
# address+undefined sanitizer build, and the fuzz targets for a bounded time.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

echo "== build (warnings as errors, with the Python module)"
scripts/build.sh build -DPLURIMET_WERROR=ON -DPLURIMET_PYTHON=ON
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" -LE fuzz)

echo "== R package (installed from r/plurimet, its tests against the program)"
scripts/test-r.sh build

echo "== Windows build (mingw-w64, warnings as errors)"
scripts/build-win.sh build-win -DPLURIMET_WERROR=ON
echo "== Windows tests (under Wine)"
(cd build-win && ctest --output-on-failure -j "$jobs")
# The Wine server of the build's private prefix is no longer needed.
WINEPREFIX="$PWD/build-win/wineprefix" wineserver -k 2>/dev/null || true

echo "== sanitizer build"
scripts/build.sh build-asan -DPLURIMET_WERROR=ON -DPLURIMET_SANITIZE=ON -DPLURIMET_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
echo "== sanitizer tests"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -LE 'fuzz|nosan')

echo "== fuzz targets"
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DPLURIMET_FUZZ=ON -DPLURIMET_SANITIZE=ON \
   -DPLURIMET_BENCH=OFF -DPLURIMET_FUZZ_SECONDS="${PLURIMET_FUZZ_SECONDS:-60}"
(cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz --no-tests=ignore)
echo "== all tests passed"
