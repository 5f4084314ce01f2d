#!/usr/bin/env bash
# Runs the POSIX engine and the Windows engine (under Wine) on the same
# matrices of counts and requires byte-identical result files: the same
# measures to every printed decimal, with the same line ends.
#   engine_parity.sh POSIX_PLURIMET WINDOWS_PLURIMET_EXE WINE_RUN PREFIX EXAMPLES_DIR
set -euo pipefail
posix=$1 win=$2 wine_run=$3 prefix=$4 examples=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$examples/journals.txt" journals.txt
# Generated matrices: wide and narrow, sparse and dense, large counts, a
# column of zeros, a single row.
python3 - <<'PY'
import random
rng = random.Random(16)
def write(name, rows, cols, top, zero_share):
    with open(name, "w") as f:
        for _ in range(rows):
            f.write(",".join("0" if rng.random() < zero_share else str(rng.randint(1, top))
                             for _ in range(cols)) + "\n")
write("dense.txt", 300, 40, 50, 0.1)
write("sparse.txt", 500, 120, 9, 0.9)
write("large.txt", 60, 25, 2_000_000, 0.3)
write("one_row.txt", 1, 7, 30, 0.2)
with open("zero_column.txt", "w") as f:
    for i in range(20):
        f.write(f"{i + 1},0,{(i * 7) % 5}\n")
PY

status=0
# Each input: both engines end with the same status and leave byte-identical
# result files; the good ones must give results, the bad ones (a single row,
# a column without counts) are refused by both.
for input in journals.txt dense.txt sparse.txt large.txt one_row.txt zero_column.txt; do
  posix_status=0 win_status=0
  "$posix" -i "$input" -o "posix-$input" >/dev/null 2>&1 || posix_status=$?
  "$wine_run" "$prefix" "$win" -i "$input" -o "win-$input" </dev/null >/dev/null 2>&1 || win_status=$?
  case $input in
    one_row.txt | zero_column.txt) want_results=no ;;
    *) want_results=yes ;;
  esac
  if [ "$posix_status" != "$win_status" ]; then
    echo "DIFFERENT status for $input: POSIX $posix_status, Windows $win_status"
    status=1
  elif [ "$want_results" = yes ] && { [ "$posix_status" != 0 ] || [ ! -s "posix-$input" ]; }; then
    echo "no results for $input (status $posix_status)"
    status=1
  elif [ "$want_results" = no ] && [ "$posix_status" = 0 ]; then
    echo "bad input $input was accepted"
    status=1
  elif cmp -s "posix-$input" "win-$input"; then
    echo "same results: $input (status $posix_status, $(wc -l <"posix-$input") lines)"
  else
    echo "DIFFERENT results for $input:"
    diff "posix-$input" "win-$input" | head -20 || true
    status=1
  fi
done

# The result path naming the input: refused, the input left alone.
cp dense.txt same.txt
if "$wine_run" "$prefix" "$win" -i same.txt -o same.txt </dev/null >/dev/null 2>&1; then
  echo "Windows engine accepted its input as the result file"
  status=1
elif ! cmp -s dense.txt same.txt; then
  echo "Windows engine changed its input when it was also the result file"
  status=1
else
  echo "same file as input and result: refused, input unchanged"
fi
exit $status
