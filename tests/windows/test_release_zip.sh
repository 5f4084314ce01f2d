#!/usr/bin/env bash
# Makes the release zip, unpacks it into a scratch folder and runs the
# example from the unpacked programs under Wine: the engine alone, then a
# whole run of plurimet-console.exe (which must find the bundled engine in
# its own folder).
#   test_release_zip.sh BUILD_DIR SOURCE_DIR WINE_RUN PREFIX
set -euo pipefail
build=$1 source=$2 wine_run=$3 prefix=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
zip=$(ls "$work"/package/plurimet-*-win64.zip)
unzip -q "$zip" -d "$work/unpacked"
top=$(ls -d "$work"/unpacked/plurimet-*-win64)
for f in bin/plurimet-console.exe bin/plurimet.exe README.md HOW-TO-RUN.txt examples/journals.txt \
         examples/labels.dbf manual/plurimet-console.html manual/plurimet.html; do
  [ -f "$top/$f" ] || { echo "missing in the zip: $f"; exit 1; }
done

cp -r "$top/examples" "$work/run"
cd "$work/run"
"$wine_run" "$prefix" "$top/bin/plurimet.exe" -i journals.txt -o engine-results.txt </dev/null
[ "$(wc -l <engine-results.txt)" -eq 8 ] || { echo "engine results:"; cat engine-results.txt; exit 1; }
echo "engine from the zip: 8 result lines"

# The whole run, through the end-to-end harness, from the unpacked programs.
cd "$source/tests/windows"
PM_WINE_RUN=$wine_run PM_WINEPREFIX=$prefix PM_WIN_CONSOLE=$top/bin/plurimet-console.exe PM_POSIX_CONSOLE= \
  /usr/bin/python3 -m unittest -v test_wine_run.WineRun.test_normal_run_with_labels 2>&1 |
  tee "$work/e2e.log" | tail -3
grep -q '^OK' "$work/e2e.log"
