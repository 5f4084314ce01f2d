#!/usr/bin/env bash
# Times the engine on generated matrices of 1023 columns (about 40% non-zero
# cells, small counts with a long tail) at 5,000 and 20,000 rows, and a
# straightforward NumPy implementation at 5,000 rows; checks that both give
# the same results and reports times and peak memory.
#   bench/engine/run.sh [BUILD_DIR]       (default: build; needs build/plurimet)
# Goals: at least 30 times faster than NumPy at 5,000 rows; 20,000 rows in
# under 4 s; peak memory within twice the input plus O(N^2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine=$build/plurimet
py=/usr/bin/python3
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
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %9s %10s %10s %9s %9s %9s\n' rows input_MB engine_s engine_cpu peak_MB numpy_s numpy_cpu
for rows in 5000 20000; do
  input=$work/m$rows.txt
  "$py" "$here/gen_counts.py" "$rows" 1023 0.4 "$rows" > "$input"
  size_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1048576 }')
  read -r secs peak_kb cpu < <(best_of_3 "$engine" -i "$input" -o "$work/r$rows.txt")
  peak_mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  numpy="-"
  numpy_cpu="-"
  if [ "$rows" = 5000 ]; then
    read -r np_secs _ numpy_cpu < <(measure "$py" "$here/numpy_measures.py" "$input" "$work/np$rows.txt")
    numpy=$np_secs
    diff=$("$py" "$here/compare_results.py" "$work/r$rows.txt" "$work/np$rows.txt")
    speedup=$(awk -v a="$np_secs" -v b="$secs" 'BEGIN { printf "%.0f", a / b }')
  fi
  printf '%-7s %9s %10s %10s %9s %9s %9s\n' "$rows" "$size_mb" "$secs" "$cpu" "$peak_mb" "$numpy" "$numpy_cpu"
done
echo "speed-up over NumPy at 5000 rows: ${speedup}x (goal >= 30x)"
echo "largest difference engine vs NumPy, all fields: $diff (the engine writes 6 decimals)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
