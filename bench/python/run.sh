#!/usr/bin/env bash
# Times the Python module on counts already in memory, in the same run as its
# peers on the same data: the program (text in, text out: `plurimet -t -c`)
# and SciPy's sparse matrices with the engine's identities
# (bench/engine/scipy_measures.py), on the citation-like set of
# bench/engine/gen_citations.py (20,000 x 20,000, 4 million non-zero counts,
# skewed), or with SET "papers" on the paper-level set of
# bench/engine/gen_papers.py (250 fields x 1,000,000 publications, grouped by
# publication) against the SciPy script that forms the fields' Gram matrix
# once (bench/engine/scipy_gram.py). Checks that the module's results are the
# program's bytes.
#   bench/python/run.sh [BUILD_DIR] [RUNS] [SET]   (default: build, 2 runs each, citations)
# The build must be configured with -DPLURIMET_PYTHON=ON. Reports wall and
# CPU seconds (user + system, every thread) and peak memory; for the module
# the call alone (the arrays are loaded before), for the program and SciPy
# the whole process, with SciPy's own split of load and compute.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-2}
set_name=${3:-citations}
py=/usr/bin/python3
engine=$build/plurimet
[ -x "$engine" ] || { echo "no engine at $engine; build first" >&2; exit 1; }
ls "$build"/python/plurimet/_plurimet*.so >/dev/null 2>&1 ||
  { echo "no module in $build/python; configure with -DPLURIMET_PYTHON=ON and build" >&2; exit 1; }
export PYTHONPATH=$build/python
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # prints "wall_seconds peak_KB cpu_seconds" of a whole process
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >"$work/stdout"
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
input=$work/triples.txt
case "$set_name" in
  citations)
    "$py" "$root/bench/engine/gen_citations.py" 20000 4000000 20000 > "$input"
    peer=$root/bench/engine/scipy_measures.py ;;
  papers)
    "$py" "$root/bench/engine/gen_papers.py" 250 1000000 7 > "$input"
    peer=$root/bench/engine/scipy_gram.py ;;
  *) echo "unknown set $set_name (citations or papers)" >&2; exit 2 ;;
esac
echo "$set_name triples: $(wc -l < "$input") lines, $(($(stat -c %s "$input") / 1048576)) MB"
echo
printf '%-34s %8s %8s %9s\n' what wall_s cpu_s peak_MB
for run in $(seq "$runs"); do
  read -r wall peak cpu < <(measure "$engine" -t -c -i "$input" -o "$work/program.csv")
  printf '%-34s %8s %8s %9s\n' "program, text in and out" "$wall" "$cpu" "$(mb "$peak")"
  program_cpu=$cpu
  for form in triples csc; do
    "$py" "$here/module_run.py" "$input" "$form" "$work/module.csv" > "$work/out"
    read -r wall cpu before after < "$work/out"
    printf '%-34s %8s %8s %9s\n' "module, $form in memory" "$wall" "$cpu" \
      "$(mb "$after") (before the call: $(mb "$before"))"
    if [ "$form" = triples ]; then
      module_cpu=$cpu
      cmp -s "$work/module.csv" "$work/program.csv" || { echo "the module's results differ from the program's"; exit 1; }
    fi
    if [ "$form" = csc ]; then
      cmp -s "$work/module.csv" "$work/program.csv" || { echo "the module's results (csc) differ from the program's"; exit 1; }
    fi
  done
done
read -r wall peak cpu < <(measure "$py" "$peer" "$input" "$work/scipy.txt")
read -r load compute < "$work/stdout"
printf '%-34s %8s %8s %9s\n' "SciPy, whole (load $load s)" "$wall" "$cpu" "$(mb "$peak")"
printf '%-34s %8s\n' "SciPy, compute from memory" "$compute"
echo
echo "module (triples in memory) against SciPy: $(ratio "$cpu" "$module_cpu")x less CPU for the whole SciPy run;" \
  "against the program: $(ratio "$program_cpu" "$module_cpu")x less CPU"
