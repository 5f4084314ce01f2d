#!/usr/bin/env bash
# Fails when a program imports a window-system library (user32, gdi32): a
# console process that loads user32 receives no logoff or shutdown event, so
# its tables would not be closed complete when the user logs off.
#   test_no_window_imports.sh OBJDUMP PROGRAM.exe...
set -uo pipefail
objdump=$1
shift
status=0
for exe in "$@"; do
  if ! imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); then
    echo "cannot read the imports of $exe"
    status=1
    continue
  fi
  if [ -z "$imports" ]; then
    echo "no imports found in $exe"
    status=1
    continue
  fi
  echo "$(basename "$exe"): $(echo $imports)"
  if bad=$(echo "$imports" | grep -iE '^(user32|gdi32)\.dll$'); then
    echo "$(basename "$exe") imports $(echo $bad)"
    status=1
  fi
done
exit $status
