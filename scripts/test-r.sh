#!/usr/bin/env bash
# The R package: installs r/plurimet (which compiles the engine's sources)
# into a temporary library and runs its testthat tests against the built
# plurimet program. With --check, builds the package tarball and runs
# R CMD check on it instead (the same tests, plus R's own checks).
# Exits non-zero when anything fails.
#   scripts/test-r.sh [BUILD_DIR] [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mode=${2:-}
program=$(cd "$build" && pwd)/plurimet
[ -x "$program" ] || { echo "no plurimet program in $build" >&2; exit 1; }
export PLURIMET_PROGRAM=$program
export PLURIMET_ENGINE_DIR=$PWD/engine
export MAKEFLAGS="-j$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the package, so that the checkout keeps no objects or copied
# engine sources.
cp -r r/plurimet "$work/plurimet"
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$work
  printf 'CXX20 = ccache %s\n' "$(R CMD config CXX20)" > "$work/Makevars"
  export R_MAKEVARS_USER=$work/Makevars
fi
cd "$work"
if [ "$mode" = --check ]; then
  # The tarball carries the engine's sources (configure copies them in).
  (cd plurimet && ./configure)
  R CMD build --no-manual plurimet
  # Without the checkout's engine folder: the tarball must stand alone.
  env -u PLURIMET_ENGINE_DIR _R_CHECK_FORCE_SUGGESTS_=true R CMD check --no-manual plurimet_*.tar.gz
  if grep -q "WARNING\|ERROR" plurimet.Rcheck/00check.log; then exit 1; fi
  exit 0
fi
mkdir lib
R CMD INSTALL --no-test-load -l lib plurimet
R_LIBS=$work/lib Rscript -e '
  testthat::test_dir("plurimet/tests/testthat", package = "plurimet", load_package = "installed",
                     reporter = testthat::ProgressReporter$new(show_praise = FALSE), stop_on_failure = TRUE)'
