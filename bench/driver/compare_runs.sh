#!/usr/bin/env bash
# Runs two builds of plurimet-console on the same matrices (the whole-run
# benchmark's counts, and a matrix of decimals, halves, negatives and zero
# rows) with an instant stand-in engine, and compares every file the runs
# leave, the engine input included, byte for byte. For changes that must not
# change a single byte of the results (faster conversions, say).
#   bench/driver/compare_runs.sh BUILD_A BUILD_B [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
rows=${3:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3

mkdir -p "$work/bin"
cat > "$work/bin/plurimet" <<'SH'
#!/bin/sh
i=0; : > results2.txt
while [ $i -lt 1023 ]; do printf '0.5,0.5,1.5,0.3,0.6,1.2,0.4,0.9,0.2,0.1,10,3\r\n' >> results2.txt; i=$((i+1)); done
SH
chmod +x "$work/bin/plurimet"

status=0
for kind in counts mixed; do
  if [ $kind = counts ]; then cols=1023; gen=make_matrix.py; else cols=60; gen=make_mixed_matrix.py; fi
  for side in a b; do
    mkdir -p "$work/$kind/$side/run" "$work/$kind/$side/tmp"
    "$py" "$here/$gen" "$rows" "$cols" "$work/$kind/$side/run/mat.txt"
    build=$a; [ $side = b ] && build=$b
    (cd "$work/$kind/$side/run" &&
      PATH="$work/bin:$PATH" TMPDIR="$work/$kind/$side/tmp" "$py" "$here/drive_dialog.py" "$build/plurimet-console" mat $cols)
  done
  for f in $(cd "$work/$kind/a/run" && ls) ../tmp/f3.txt; do
    if cmp -s "$work/$kind/a/run/$f" "$work/$kind/b/run/$f"; then
      echo "$kind: same $f"
    else
      echo "$kind: DIFFERENT $f"
      status=1
    fi
  done
done
exit $status
