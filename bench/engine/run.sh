#!/usr/bin/env bash
# Times the engine, with the kernels the processor allows and with the
# generic ones, on
# 1. grids of 1023 columns (about 40% non-zero cells, small counts with a long
#    tail) at 5,000 and 20,000 rows, against a straightforward NumPy
#    implementation at 5,000 rows;
# 2. citation-like triples (gen_citations.py) of 20,000 journals with 4 million
#    non-zero counts, against a SciPy sparse implementation of the same
#    identities (scipy_measures.py);
# 3. the same kind of triples at 5,000, 20,000 and 50,000 journals with 200
#    non-zero counts per column on average, to show how time and memory grow.
# Checks that the implementations agree and reports times and peak memory.
#   bench/engine/run.sh [BUILD_DIR] [PARTS]   (default: build, parts 123)
# Goals: at least 30 times faster than NumPy at 5,000 rows; the 20,000 x 20,000
# set well under a minute on 2 cores and under 1 GB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
parts=${2:-123}
engine=$build/plurimet
py=/usr/bin/python3
# The comparisons need Debian's NumPy and SciPy (no test needs them).
if ! "$py" -c 'import numpy, scipy' 2>/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends python3-numpy python3-scipy >/dev/null
fi
[ -x "$engine" ] || { echo "no engine at $engine; build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command; prints "wall_seconds peak_KB cpu_seconds" (GNU time when
# there, else getrusage). CPU seconds (user + system) tell more than the wall
# time on a machine that is busy with other work.
measure() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time"
  else
    "$py" -c 'import resource, subprocess, sys, time
t = time.perf_counter(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.2f %d %.2f" % (time.perf_counter() - t, r.ru_maxrss, r.ru_utime + r.ru_stime))' "$@"
  fi
}

best_of_3() {  # prints the fastest run's "wall_seconds peak_KB cpu_seconds"
  for _ in 1 2 3; do measure "$@"; done | sort -n | head -1
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine slows the wall times; CPU seconds tell more)"

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

if [[ $parts == *1* ]]; then
echo
echo "== 1. grids of 1023 columns, engine against NumPy"
printf '%-7s %9s %10s %10s %9s %11s %9s %9s\n' rows input_MB engine_s engine_cpu peak_MB generic_cpu numpy_s numpy_cpu
for rows in 5000 20000; do
  input=$work/m$rows.txt
  "$py" "$here/gen_counts.py" "$rows" 1023 0.4 "$rows" > "$input"
  size_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1048576 }')
  read -r secs peak_kb cpu < <(best_of_3 "$engine" -i "$input" -o "$work/r$rows.txt")
  read -r _ _ gcpu < <(PLURIMET_KERNELS=generic measure "$engine" -i "$input" -o "$work/g$rows.txt")
  cmp -s "$work/r$rows.txt" "$work/g$rows.txt" || { echo "generic kernels print other results" >&2; exit 1; }
  numpy="-"
  numpy_cpu="-"
  if [ "$rows" = 5000 ]; then
    read -r np_secs _ numpy_cpu < <(measure "$py" "$here/numpy_measures.py" "$input" "$work/np$rows.txt")
    numpy=$np_secs
    diff=$("$py" "$here/compare_results.py" "$work/r$rows.txt" "$work/np$rows.txt")
    speedup=$(awk -v a="$np_secs" -v b="$secs" 'BEGIN { printf "%.0f", a / b }')
    speedup_cpu=$(awk -v a="$numpy_cpu" -v b="$cpu" 'BEGIN { printf "%.0f", a / b }')
  fi
  printf '%-7s %9s %10s %10s %9s %11s %9s %9s\n' "$rows" "$size_mb" "$secs" "$cpu" "$(mb "$peak_kb")" "$gcpu" "$numpy" "$numpy_cpu"
done
echo "speed-up over NumPy at 5000 rows: ${speedup}x in wall time, ${speedup_cpu}x in CPU time (goal >= 30x)"
echo "largest difference engine vs NumPy, all fields: $diff (the engine writes 6 decimals)"
echo "generic kernels: the same results, byte for byte"
fi

# Citation-like triples: engine (all cores and generic kernels) and SciPy.
citations() {  # JOURNALS NONZEROS [scipy]
  local n=$1 nnz=$2 input=$work/c$1.txt
  "$py" "$here/gen_citations.py" "$n" "$nnz" "$n" > "$input"
  local size_mb
  size_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1048576 }')
  read -r secs peak_kb cpu < <(measure "$engine" -t -i "$input" -o "$work/rc$n.txt")
  read -r _ _ gcpu < <(PLURIMET_KERNELS=generic measure "$engine" -t -i "$input" -o "$work/gc$n.txt")
  cmp -s "$work/rc$n.txt" "$work/gc$n.txt" || { echo "generic kernels print other results" >&2; exit 1; }
  local sp="-" sp_cpu="-" sp_mb="-" diff="-"
  if [ "${3:-}" = scipy ]; then
    read -r sp sp_kb sp_cpu < <(measure "$py" "$here/scipy_measures.py" "$input" "$work/sc$n.txt")
    sp_mb=$(mb "$sp_kb")
    diff=$("$py" "$here/compare_results.py" "$work/rc$n.txt" "$work/sc$n.txt")
  fi
  printf '%-8s %9s %8s %9s %10s %9s %11s %8s %8s %8s %9s\n' "$n" "$nnz" "$size_mb" "$secs" "$cpu" \
    "$(mb "$peak_kb")" "$gcpu" "$sp" "$sp_cpu" "$sp_mb" "$diff"
}
header() {
  printf '%-8s %9s %8s %9s %10s %9s %11s %8s %8s %8s %9s\n' journals nonzeros input_MB engine_s engine_cpu \
    peak_MB generic_cpu scipy_s scipy_cpu scipy_MB max_diff
}

if [[ $parts == *2* ]]; then
echo
echo "== 2. citation-like triples, 20,000 x 20,000, 4 million non-zero counts: engine against SciPy"
header
citations 20000 4000000 scipy
fi

if [[ $parts == *3* ]]; then
echo
echo "== 3. growth: citation-like triples, 200 non-zero counts per column on average"
header
for n in 5000 20000 50000; do citations "$n" $((n * 200)); done
fi
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# 4. The measures beyond the twelve (-s, -q, -a, -b) against diversity_peer.py,
# the same formulas as a careful user writes them with NumPy and SciPy (sparse
# products block by block; a dense Z[S, S] per column for Delta). Runs with
# the other parts by default, or alone with PARTS 4.
if [[ $parts == *4* || -z ${2:-} ]]; then
echo
echo "== 4. user similarity matrix, Delta(a, b), diversity of order q: engine against NumPy/SciPy"
printf '%-44s %10s %9s %9s %9s %9s\n' set engine_cpu engine_MB peer_cpu peer_MB max_rel_diff
extra() {  # NAME COUNTS WITH_DISPAR "ENGINE OPTIONS" "PEER OPTIONS"
  local name=$1 input=$2 with_dispar=$3 opts=$4 peer_opts=$5
  # shellcheck disable=SC2086
  read -r _ e_kb e_cpu < <(measure "$engine" -t -i "$input" -c $opts -o "$work/x.csv")
  # shellcheck disable=SC2086
  read -r _ p_kb p_cpu < <(measure "$py" "$here/diversity_peer.py" "$input" "$work/x.txt" $peer_opts)
  local diff
  diff=$("$py" "$here/compare_diversity.py" "$work/x.csv" "$work/x.txt" "$with_dispar")
  printf '%-44s %10s %9s %9s %9s %9s\n' "$name" "$e_cpu" "$(mb "$e_kb")" "$p_cpu" "$(mb "$p_kb")" "$diff"
}
"$py" "$here/gen_citations.py" 20000 4000000 20000 > "$work/d20.txt"
"$py" "$here/gen_similarity.py" 20000 1000000 5 > "$work/s20.txt"
"$py" "$here/gen_citations.py" 5000 1000000 5000 > "$work/d5.txt"
"$py" "$here/gen_similarity.py" 5000 250000 6 > "$work/s5.txt"
"$py" "$here/gen_citations.py" 2000 100000 2000 > "$work/d2.txt"
read -r _ _ base20 < <(measure "$engine" -t -i "$work/d20.txt" -c -o "$work/x.csv")
read -r _ _ base5 < <(measure "$engine" -t -i "$work/d5.txt" -c -o "$work/x.csv")
echo "(the engine's twelve alone: ${base20} CPU-s on 20,000 x 20,000, ${base5} CPU-s on 5,000 x 5,000)"
extra "20000 x 20000, 4M counts, -s 1M pairs, -q" "$work/d20.txt" 1 \
  "-s $work/s20.txt -q 0,1,2,inf" "--sim $work/s20.txt --orders 0,1,2,inf"
extra "5000 x 5000, 1M counts, cosines, -q" "$work/d5.txt" 0 "-q 0,1,2,inf" "--orders 0,1,2,inf"
extra "5000 x 5000, 1M counts, -s 250k pairs, -a 0.5" "$work/d5.txt" 1 \
  "-s $work/s5.txt -a 0.5 -b 1" "--sim $work/s5.txt --alpha 0.5 --beta 1"
extra "2000 x 2000, 100k counts, cosines, -a 0.5 -b 2" "$work/d2.txt" 0 "-a 0.5 -b 2" "--alpha 0.5 --beta 2"
echo "(differences: RAO, TRUE and DISPAR are printed with 6 decimals, the extra columns with 9)"
echo "load average after part 4: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
