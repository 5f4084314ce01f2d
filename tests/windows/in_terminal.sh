#!/usr/bin/env bash
# Runs a command in a fresh 80x25 pseudo-terminal (Wine gives a program a
# console only when it starts in a terminal) and exits with its status. The
# terminal's output, escape sequences removed, is shown when it fails.
#   in_terminal.sh COMMAND [ARGS...]
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quoted=$(printf '%q ' "$@")
TERM=xterm script -qefc "stty rows 25 cols 80; $quoted" "$log" </dev/null >/dev/null 2>&1
status=$?
if [ $status -ne 0 ]; then
  sed -e 's/\x1B\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$log"
  echo "status $status"
fi
exit $status
