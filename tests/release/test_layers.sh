#!/usr/bin/env bash
# The folders show the layers, and this keeps them honest:
# 1. No file includes from a folder above its own. Each folder may include
#    from itself and from the folders listed for it here; "platform" is the
#    platform seam (the files at the top of platform/, not its subfolders),
#    and "engine" the engine's public header for bindings (the files at the
#    top of engine/, which may use every engine folder).
# 2. The programs carry none of the platform's test doubles (given the
#    programs, checked with nm).
# Usage: test_layers.sh SOURCE_DIR [PROGRAM...]
set -uo pipefail
src=$1
shift

declare -A allowed=(
  [platform]="platform"
  [platform/terminal]="platform"
  [platform/posix]="platform platform/terminal"
  [platform/windows]="platform"
  [platform/testing]="platform platform/terminal"
  [core]="platform"
  [console]="platform core"
  [table]="platform core"
  [textio]="platform core console table"
  [process]="platform core console table textio"
  [driver]="platform core console table textio process"
  [engine]="engine/readers engine/products engine/measures engine/output engine/program"
  [engine/readers]=""
  [engine/products]="engine/readers"
  [engine/measures]="engine/readers engine/products"
  [engine/output]="engine/readers engine/products engine/measures"
  [engine/program]="engine/readers engine/products engine/measures engine/output"
  [python]="engine"
)

# Folders whose files are only those at their top (not their subfolders).
top_only() { [ "${1%%/*}" = platform ] || [ "$1" = engine ]; }

status=0
cd "$src" || exit 2
for folder in "${!allowed[@]}"; do
  if top_only "$folder"; then
    files=$(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cc' \))
  else
    files=$(find "$folder" -type f \( -name '*.h' -o -name '*.cc' \))
  fi
  [ -n "$files" ] || { echo "no sources in $folder"; status=1; continue; }
  for file in $files; do
    while IFS= read -r line; do
      included=${line#*\"}
      included=${included%%\"*}
      [[ $included == */* ]] || continue
      dir=${included%/*}
      ok=0
      for permitted in $folder ${allowed[$folder]}; do
        if top_only "$permitted"; then
          # Such a folder is exactly that folder, not its subfolders.
          [ "$dir" = "$permitted" ] && ok=1
        else
          case "$dir/" in "$permitted"/*) ok=1 ;; esac
        fi
      done
      if [ $ok = 0 ]; then
        echo "$file includes $included, which $folder may not use"
        status=1
      fi
    done < <(grep -E '^#include "' "$file")
  done
done

for program in "$@"; do
  doubles=$(nm -C "$program" | grep -E 'pm::platform::(MemEnv|MemFile|MemTerminal|MemConsole|FaultEnv|FakeClock|EnvWrapper)\b')
  if [ -n "$doubles" ]; then
    echo "$program carries test doubles:"
    head -5 <<<"$doubles"
    status=1
  fi
done
[ $status = 0 ] && echo "layers kept"
exit $status
