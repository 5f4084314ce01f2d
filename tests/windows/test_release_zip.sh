#!/usr/bin/env bash
# Makes the release zip, unpacks it into a scratch folder and runs the
# example from the unpacked programs under Wine: the engine alone, then a
# whole run of plurimet-console.exe (which must find the bundled engine in
# its own folder). The programs and the example sit in folders named with
# characters outside the ANSI code page (Greek, Polish), as a user's may.
#   test_release_zip.sh BUILD_DIR SOURCE_DIR WINE_RUN PREFIX
set -euo pipefail
build=$1 source=$2 wine_run=$3 prefix=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
zip=$(ls "$work"/package/plurimet-*-win64.zip)
unzip -q "$zip" -d "$work/Programy Ω Ł"
top=$(ls -d "$work/Programy Ω Ł"/plurimet-*-win64)
for f in bin/plurimet-console.exe bin/plurimet.exe README.md HOW-TO-RUN.txt examples/journals.txt \
         examples/labels.dbf manual/plurimet-console.html manual/plurimet.html; do
  [ -f "$top/$f" ] || { echo "missing in the zip: $f"; exit 1; }
done

# The text files end their lines with CR LF (Notepad before Windows 10 1809
# shows LF-only text as one line).
/usr/bin/python3 "$source/tests/windows/check_crlf.py" "$top"

run="$work/Dane Ω Ł"
# The how-to tells a first user that the full name field moves on by itself:
# Enter after "journals" would give the count 0 and an open error.
howto=$(tr -s ' \r\n' '  ' <"$top/HOW-TO-RUN.txt")
for said in "moves on to the number by itself" 'the count 0 and "Open error: journals.dbf"'; do
  [[ $howto == *"$said"* ]] || { echo "HOW-TO-RUN.txt does not say: $said"; exit 1; }
done

cp -r "$top/examples" "$run"
cd "$run"
"$wine_run" "$prefix" "$top/bin/plurimet.exe" -i journals.txt -o engine-results.txt </dev/null
[ "$(wc -l <engine-results.txt)" -eq 8 ] || { echo "engine results:"; cat engine-results.txt; exit 1; }
echo "engine from the zip: 8 result lines"

# The whole run, through the end-to-end harness, from the unpacked programs.
cd "$source/tests/windows"
PM_WINE_RUN=$wine_run PM_WINEPREFIX=$prefix PM_WIN_CONSOLE=$top/bin/plurimet-console.exe PM_POSIX_CONSOLE= \
  PM_WORK_FOLDER="Dane Ω Ł" \
  /usr/bin/python3 -m unittest -v test_wine_run.WineRun.test_normal_run_with_labels 2>&1 |
  tee "$work/e2e.log" | tail -3
grep -q '^OK' "$work/e2e.log"
