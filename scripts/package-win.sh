#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-win.sh) and makes the release
# zip: build-win/plurimet-VERSION-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-win.sh build-win
(cd build-win && cpack -G ZIP >/dev/null)
ls build-win/plurimet-*-win64.zip
