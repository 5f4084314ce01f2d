#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
#   scripts/install-deps.sh build   what building and running need
#   scripts/install-deps.sh test    that, plus what the tests compare against
#                                   (and R with Rcpp, Matrix, testthat and vegan
#                                   for the R package and its tests)
#   scripts/install-deps.sh win     what the Windows build needs: the mingw-w64
#                                   cross compiler (POSIX threads model), Wine to
#                                   run the programs and their tests, the
#                                   GoogleTest sources build-win.sh compiles,
#                                   and NSIS for the installer
set -euo pipefail

build_pkgs=(cmake ninja-build g++ ccache libgtest-dev libgmock-dev libbenchmark-dev)
test_pkgs=(clang libclang-rt-14-dev tmux valgrind gdal-bin python3 python3-dbfread python3-numpy python3-pyte time
           python3-skbio groff mandoc dpkg-dev file
           python3-dev pybind11-dev python3-pybind11 python3-scipy python3-pandas python3-tqdm python3-pytest
           r-base-core r-base-dev r-cran-rcpp r-cran-matrix r-cran-testthat r-cran-vegan
           python3-dask python3-distributed)
win_pkgs=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest zip mandoc nsis)

case "${1:-build}" in
  build) want=("${build_pkgs[@]}") ;;
  test) want=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  win) want=("${win_pkgs[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [build|test|win]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
