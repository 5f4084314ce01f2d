#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-win.sh) and makes the release:
# the zip build-win/plurimet-VERSION-win64.zip and the installer
# build-win/plurimet-VERSION-win64-setup.exe (scripts/make-installer.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-win.sh build-win
(cd build-win && cpack -G ZIP >/dev/null)
scripts/make-installer.sh build-win >/dev/null
ls build-win/plurimet-*-win64.zip build-win/plurimet-*-win64-setup.exe
