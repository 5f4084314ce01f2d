#!/usr/bin/env bash
# Makes the installer and installs it silently under Wine into a folder
# named with characters outside the ANSI code page, C:\Programy-Ω-Ł\plurimet
# (without blanks: Wine quotes an argument with blanks, and /D= takes no
# quotes); runs the example, in a folder named the same way, from the
# installed programs (the engine alone, then a whole run of
# plurimet-console.exe, which must find the bundled engine beside itself);
# then uninstalls and checks that the release's files and the registry entry
# are gone while a file the user added stays.
#   test_installer.sh BUILD_DIR SOURCE_DIR WINE_RUN PREFIX
set -euo pipefail
build=$1 source=$2 wine_run=$3 prefix=$4
folder_win='C:\Programy-Ω-Ł\plurimet'
folder=$prefix/drive_c/Programy-Ω-Ł/plurimet
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\plurimet'
work=$(mktemp -d)
trap 'rm -rf "$work" "$(dirname "$folder")"' EXIT
rm -rf "$(dirname "$folder")"

setup=$("$source/scripts/make-installer.sh" "$build" "$work/package" | tail -1)
"$wine_run" "$prefix" "$setup" /S "/D=$folder_win" </dev/null
for f in bin/plurimet-console.exe bin/plurimet.exe README.md HOW-TO-RUN.txt examples/journals.txt \
         examples/labels.dbf manual/plurimet-console.html manual/plurimet.html uninstall.exe; do
  [ -f "$folder/$f" ] || { echo "not installed: $f"; exit 1; }
done
# reg export writes UTF-16 (reg query prints in the console's code page,
# which has no Ω or Ł); .reg files double each backslash.
(cd "$work" && "$wine_run" "$prefix" reg export "$key" reg.reg /y </dev/null >/dev/null)
iconv -f UTF-16 -t UTF-8 "$work/reg.reg" | tr -d '\r' >"$work/reg.txt"
grep -qF "\"InstallLocation\"=\"${folder_win//\\/\\\\}\"" "$work/reg.txt" ||
  { echo "registry entry:"; cat "$work/reg.txt"; exit 1; }
echo "installed into $folder_win"
# The installed text files end their lines with CR LF.
/usr/bin/python3 "$source/tests/windows/check_crlf.py" "$folder"

run="$work/Dane Ω Ł"
cp -r "$folder/examples" "$run"
(cd "$run" &&
   "$wine_run" "$prefix" "$folder/bin/plurimet.exe" -i journals.txt -o engine-results.txt </dev/null)
[ "$(wc -l <"$run/engine-results.txt")" -eq 8 ] || { cat "$run/engine-results.txt"; exit 1; }
echo "installed engine: 8 result lines"

# The whole run, through the end-to-end harness, from the installed programs.
(cd "$source/tests/windows" &&
   PM_WINE_RUN=$wine_run PM_WINEPREFIX=$prefix PM_WIN_CONSOLE=$folder/bin/plurimet-console.exe PM_POSIX_CONSOLE= \
   PM_WORK_FOLDER="Dane Ω Ł" \
   /usr/bin/python3 -m unittest -v test_wine_run.WineRun.test_normal_run_with_labels 2>&1) |
  tee "$work/e2e.log" | tail -3
grep -q '^OK' "$work/e2e.log"

# Uninstall as the list of installed programs does: the uninstaller starts a
# copy of itself from the temporary folder and returns; waiting for the Wine
# server of the prefix to end waits for that copy.
echo "mine" >"$folder/my-notes.txt"
"$wine_run" "$prefix" "$folder/uninstall.exe" /S </dev/null
WINEPREFIX=$prefix wineserver -w
left=$(cd "$folder" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./my-notes.txt " ] || { echo "left after uninstalling: $left"; exit 1; }
if "$wine_run" "$prefix" reg query "$key" </dev/null >/dev/null 2>&1; then
  echo "the registry entry is still there"; exit 1
fi
echo "uninstalled: the user's file stays, nothing else"
