#!/usr/bin/env bash
# Builds the programs and starts plurimet-console in a scratch copy of the
# example directory. Answer the dialog with the name "journals" and 8.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
scripts/build.sh build -DPLURIMET_BENCH=OFF
root=$(pwd)
mkdir -p scratch
work=$(mktemp -d scratch/run.XXXXXX)
cp -r examples/. "$work"/
cd "$work"
echo "Working directory: $root/$work"
exec "$root/build/plurimet-console"
