#!/usr/bin/env bash
# Times a whole run of plurimet-console on a generated matrix of 1023
# variables x ROWS lines (default 20,000) with an instant stand-in engine,
# and, in the same run, GDAL's ogr2ogr converting the same CSV to a table
# (the import step alone). Reports wall time, CPU time and peak memory of
# each, and the machine's load before and after: on a shared machine only the
# ratio of the two, measured in the same run, is worth comparing.
#   bench/driver/whole_run.sh [BUILD_DIR] [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rows=${2:-20000}
cols=1023
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3

mkdir -p "$work/run" "$work/bin" "$work/tmp" "$work/gdal"
"$py" "$here/make_matrix.py" "$rows" "$cols" "$work/run/bigmat.txt"
echo "matrix: $rows x $cols, $(stat -c %s "$work/run/bigmat.txt") bytes"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The stand-in engine answers at once with one line of twelve values per variable.
cat > "$work/bin/plurimet" <<SH
#!/bin/sh
i=0; : > results2.txt
while [ \$i -lt $cols ]; do printf '0.5,0.5,1.5,0.3,0.6,1.2,0.4,0.9,0.2,0.1,10,3\r\n' >> results2.txt; i=\$((i+1)); done
SH
chmod +x "$work/bin/plurimet"

cd "$work/run"
start=$(date +%s.%N)
PATH="$work/bin:$PATH" TMPDIR="$work/tmp" /usr/bin/time -f "%M %U %S" -o "$work/run.mem" \
  "$py" "$here/drive_dialog.py" "$build/plurimet-console" bigmat 1023
end=$(date +%s.%N)
run_s=$(awk "BEGIN{print $end - $start}")

# GDAL: the same CSV, with a header line and a .csvt of Real(15.5) columns.
{ seq -s, -f 'v%g' 1 $cols; cat "$work/run/bigmat.txt"; } > "$work/gdal/bigmat.csv"
{ for i in $(seq 1 $cols); do printf 'Real(15.5)'; [ "$i" -lt $cols ] && printf ','; done; echo; } > "$work/gdal/bigmat.csvt"
start=$(date +%s.%N)
/usr/bin/time -f "%M %U %S" -o "$work/gdal.mem" ogr2ogr -f "ESRI Shapefile" "$work/gdal/out" "$work/gdal/bigmat.csv" 2>/dev/null
end=$(date +%s.%N)
gdal_s=$(awk "BEGIN{print $end - $start}")

read -r run_kib run_user run_sys < <(tail -1 "$work/run.mem")
read -r gdal_kib gdal_user gdal_sys < <(tail -1 "$work/gdal.mem")
printf 'whole run (stand-in engine): %.2f s (cpu %.2f user + %.2f sys, with the dialog driver), peak %d KiB\n' \
  "$run_s" "$run_user" "$run_sys" "$run_kib"
printf 'ogr2ogr import alone:        %.2f s (cpu %.2f user + %.2f sys), peak %d KiB\n' \
  "$gdal_s" "$gdal_user" "$gdal_sys" "$gdal_kib"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'ratio (GDAL / whole run):    %.2f\n' "$(awk "BEGIN{print $gdal_s / $run_s}")"
