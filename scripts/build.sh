#!/usr/bin/env bash
# Configures and builds into a build directory (default: build).
#   scripts/build.sh [DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
# ccache, when the machine has it, makes rebuilds of other checkouts and build
# trees cheap; paths are taken relative to the checkout so they share hits.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  # Objects with debug information name the directory they were built in;
  # left out of the hash, a build in another clone or build tree still hits.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
fi
cmake --build "$dir"
