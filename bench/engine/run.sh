#!/usr/bin/env bash
# Times the engine, with the kernels the processor allows and with the
# generic ones, each shape side by side with its strongest peer in the same
# run, on
# 1. a dense grid of 5,000 rows x 1023 columns (about 40% non-zero cells,
#    small counts with a long tail; also 20,000 rows for the growth) against
#    NumPy computing the engine's own identities (two N x N matrix products,
#    numpy_identities.py) on OpenBLAS and on the reference BLAS;
# 2. citation-like triples (gen_citations.py) of 20,000 journals with 4 million
#    non-zero counts, skewed, against a SciPy sparse implementation of the same
#    identities (scipy_measures.py);
# 3. wide, thin triples (gen_thin.py: as many categories as units, two counts
#    per category) of 100,000 units against SciPy, and of 1,000,000 units, to
#    show how time and memory grow with the counts.
# 4. the measures beyond the twelve against NumPy/SciPy (see below);
# 5. paper-level triples (gen_papers.py: fields x publications, each
#    publication 5-60 references in 1-12 fields, skewed field sizes, grouped
#    by publication): 250 x 1,000,000 and 250 x 10,000,000 fields against the
#    SciPy script researchers write (scipy_gram.py: pandas' reader, the field
#    Gram matrix R R^T once, then each publication's quadratic forms) and
#    against the floor (plurimet_floor: the engine's triples reader and result
#    lines, nothing computed), and 4,000 x 1,000,000.
# Checks that the implementations agree and reports CPU seconds (user +
# system: they tell more than the wall time on a busy machine), wall seconds
# and peak memory.
#   bench/engine/run.sh [BUILD_DIR] [PARTS]   (default: build, parts 1234;
#   part 5 only when asked: it writes about 400 MB of input and takes minutes)
# Goals: 1. at least 3x less CPU than NumPy on OpenBLAS; 2. at least 10x less
# CPU than SciPy, under 1 GB; 3. 100,000 units at least 3x less CPU than SciPy
# and under 200 MB, 1,000,000 units under a minute and under 1 GB; 5. at
# least 10x less CPU than the SciPy Gram script on every paper-level set,
# within 3x of the floor's CPU, and under 100 MB of peak memory at
# 10,000,000 publications with 250 fields (grouped input).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
parts=${2:-123}
engine=$build/plurimet
py=/usr/bin/python3
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# The comparisons need Debian's NumPy and SciPy (no test needs them), GNU time,
# and for OpenBLAS its run-time library libgfortran5.
need=()
"$py" -c 'import numpy, scipy' 2>/dev/null || need+=(python3-numpy python3-scipy)
"$py" -c 'import pandas' 2>/dev/null || need+=(python3-pandas)
[ -x /usr/bin/time ] || need+=(time)
dpkg -s libgfortran5 >/dev/null 2>&1 || need+=(libgfortran5)
if [ ${#need[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
[ -x "$engine" ] || { echo "no engine at $engine; build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command; prints "wall_seconds peak_KB cpu_seconds".
measure() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time"
}

best_of_3() {  # prints the fastest run's "wall_seconds peak_KB cpu_seconds" (by CPU)
  for _ in 1 2 3; do measure "$@"; done | sort -k3 -n | head -1
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# OpenBLAS for NumPy: Debian's libopenblas0-pthread where it is installed,
# else the package unpacked into the scratch folder. Only NumPy's runs see it
# (LD_LIBRARY_PATH); the machine's BLAS choice stays as it is.
openblas_dir() {
  local system=/usr/lib/x86_64-linux-gnu/openblas-pthread
  if [ -e "$system/libblas.so.3" ]; then echo "$system"; return; fi
  (cd "$work" && apt-get download -qq libopenblas0-pthread 2>/dev/null && dpkg -x libopenblas0-pthread_*.deb openblas)
  echo "$work/openblas$system"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine slows the wall times; CPU seconds tell more)"

if [[ $parts == *1* ]]; then
echo
echo "== 1. dense grids of 1023 columns: engine against NumPy (the same two identities) on OpenBLAS and the reference BLAS"
blas=$(openblas_dir)
printf '%-7s %9s %10s %10s %9s %11s %13s %13s\n' rows input_MB engine_s engine_cpu peak_MB generic_cpu \
  openblas_cpu refblas_cpu
for rows in 5000 20000; do
  input=$work/m$rows.txt
  "$py" "$here/gen_counts.py" "$rows" 1023 0.4 "$rows" > "$input"
  size_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1048576 }')
  read -r secs peak_kb cpu < <(best_of_3 "$engine" -i "$input" -o "$work/r$rows.txt")
  read -r _ _ gcpu < <(PLURIMET_KERNELS=generic measure "$engine" -i "$input" -o "$work/g$rows.txt")
  cmp -s "$work/r$rows.txt" "$work/g$rows.txt" || { echo "generic kernels print other results" >&2; exit 1; }
  ob_cpu="-"
  ref_cpu="-"
  if [ "$rows" = 5000 ]; then
    # OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, set on some machines, slow a
    # current OpenBLAS down: unset for this command only.
    read -r _ _ ob_cpu < <(best_of_3 env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE LD_LIBRARY_PATH="$blas" \
      "$py" "$here/numpy_identities.py" "$input" "$work/ob$rows.txt")
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE LD_LIBRARY_PATH="$blas" \
      "$py" "$here/numpy_identities.py" "$input" "$work/ob$rows.txt" > "$work/ob.log"
    grep -q openblas "$work/ob.log" || { echo "NumPy did not load OpenBLAS: $(cat "$work/ob.log")" >&2; exit 1; }
    read -r _ _ ref_cpu < <(measure "$py" "$here/numpy_identities.py" "$input" "$work/np$rows.txt")
    "$py" "$here/numpy_identities.py" "$input" "$work/np$rows.txt" > "$work/np.log"
    diff_ob=$("$py" "$here/compare_results.py" "$work/r$rows.txt" "$work/ob$rows.txt")
    diff_np=$("$py" "$here/compare_results.py" "$work/r$rows.txt" "$work/np$rows.txt")
    cpu5000=$cpu ob5000=$ob_cpu ref5000=$ref_cpu
  fi
  printf '%-7s %9s %10s %10s %9s %11s %13s %13s\n' "$rows" "$size_mb" "$secs" "$cpu" "$(mb "$peak_kb")" "$gcpu" \
    "$ob_cpu" "$ref_cpu"
done
echo "NumPy's BLAS: $(cut -d' ' -f3- "$work/ob.log" | tr ' ' '\n' | grep -m1 libopenblas) and $(cut -d' ' -f3- "$work/np.log")"
echo "5000 rows: $(ratio "$ob5000" "$cpu5000")x less CPU than NumPy on OpenBLAS (goal >= 3x)," \
  "$(ratio "$ref5000" "$cpu5000")x less than NumPy on the reference BLAS"
echo "largest difference engine vs NumPy, all fields: $diff_ob on OpenBLAS, $diff_np on the reference BLAS (the engine writes 6 decimals)"
echo "generic kernels: the same results, byte for byte"
fi

# Triples: engine (all cores and generic kernels) and, if asked, SciPy.
triples() {  # NAME GENERATOR_ARGS... -- [scipy]
  local name=$1 input=$work/$1.txt
  shift
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  "$py" "${args[@]}" > "$input"
  local size_mb
  size_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1048576 }')
  read -r secs peak_kb cpu < <(best_of_3 "$engine" -t -i "$input" -o "$work/r$name.txt")
  local gcpu="-"
  if [ "${GENERIC:-1}" = 1 ]; then
    read -r _ _ gcpu < <(PLURIMET_KERNELS=generic measure "$engine" -t -i "$input" -o "$work/g$name.txt")
    cmp -s "$work/r$name.txt" "$work/g$name.txt" || { echo "generic kernels print other results" >&2; exit 1; }
  fi
  local sp="-" sp_cpu="-" sp_mb="-" diff="-"
  if [ "${1:-}" = scipy ]; then
    read -r sp sp_kb sp_cpu < <(measure "$py" "$here/scipy_measures.py" "$input" "$work/s$name.txt")
    sp_mb=$(mb "$sp_kb")
    diff=$("$py" "$here/compare_results.py" "$work/r$name.txt" "$work/s$name.txt")
  fi
  local nnz
  nnz=$(wc -l < "$input")
  printf '%-9s %9s %8s %9s %10s %9s %11s %8s %9s %8s %9s\n' "$name" "$nnz" "$size_mb" "$secs" "$cpu" \
    "$(mb "$peak_kb")" "$gcpu" "$sp" "$sp_cpu" "$sp_mb" "$diff"
  last_cpu=$cpu last_peak=$peak_kb last_sp_cpu=$sp_cpu
}
header() {
  printf '%-9s %9s %8s %9s %10s %9s %11s %8s %9s %8s %9s\n' set nonzeros input_MB engine_s engine_cpu \
    peak_MB generic_cpu scipy_s scipy_cpu scipy_MB max_diff
}

if [[ $parts == *2* ]]; then
echo
echo "== 2. citation-like triples, 20,000 x 20,000, 4 million non-zero counts, skewed: engine against SciPy"
header
triples cites20k "$here/gen_citations.py" 20000 4000000 20000 -- scipy
echo "$(ratio "$last_sp_cpu" "$last_cpu")x less CPU than SciPy (goal >= 10x), peak $(mb "$last_peak") MB (goal < 1024)"
fi

if [[ $parts == *3* ]]; then
echo
echo "== 3. wide, thin triples: as many categories as units, two counts per category"
header
triples thin100k "$here/gen_thin.py" 100000 2 1 -- scipy
echo "$(ratio "$last_sp_cpu" "$last_cpu")x less CPU than SciPy (goal >= 3x), peak $(mb "$last_peak") MB (goal < 200)"
cpu100k=$last_cpu peak100k=$last_peak
GENERIC=0 triples thin1m "$here/gen_thin.py" 1000000 2 2 --
echo "growth from 100,000 to 1,000,000 units (10x the counts): $(ratio "$last_cpu" "$cpu100k")x the CPU," \
  "$(ratio "$last_peak" "$peak100k")x the memory (goal: under a minute, under 1 GB)"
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

# 5. Paper-level data: only when asked (PARTS holding 5).
if [[ $parts == *5* ]]; then
floor=$build/bench/engine/plurimet_floor
[ -x "$floor" ] || { echo "no floor program at $floor; build the target plurimet_floor" >&2; exit 1; }
echo
echo "== 5. paper-level triples (fields x publications, grouped by publication): engine against the SciPy Gram script and the floor"
printf '%-18s %9s %8s %10s %8s %10s %8s %9s %9s %9s %8s %9s\n' set nonzeros input_MB engine_cpu engine_s engine_MB \
  floor_cpu floor_MB scipy_cpu scipy_MB vs_scipy vs_floor
papers() {  # FIELDS PUBLICATIONS [scipy]
  local name=p$1x$2 input=$work/papers.txt
  "$py" "$here/gen_papers.py" "$1" "$2" 7 > "$input"
  local size_mb nnz
  size_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1048576 }')
  nnz=$(wc -l < "$input")
  read -r secs peak_kb cpu < <(measure "$engine" -t -i "$input" -o "$work/r.txt")
  read -r _ f_kb f_cpu < <(measure "$floor" "$input" "$work/f.txt")
  [ "$(wc -l < "$work/f.txt")" = "$(wc -l < "$work/r.txt")" ] || { echo "the floor wrote another number of lines" >&2; exit 1; }
  local sp_cpu="-" sp_mb="-" vs_sp="-" diff=""
  if [ "${3:-}" = scipy ]; then
    read -r _ sp_kb sp_cpu < <(measure "$py" "$here/scipy_gram.py" "$input" "$work/s.txt")
    sp_mb=$(mb "$sp_kb")
    vs_sp=$(ratio "$sp_cpu" "$cpu")x
    diff=" (largest difference from SciPy $("$py" "$here/compare_results.py" "$work/r.txt" "$work/s.txt"))"
  fi
  printf '%-18s %9s %8s %10s %8s %10s %8s %9s %9s %9s %8s %9s\n' "$name" "$nnz" "$size_mb" "$cpu" "$secs" \
    "$(mb "$peak_kb")" "$f_cpu" "$(mb "$f_kb")" "$sp_cpu" "$sp_mb" "$vs_sp" "$(ratio "$cpu" "$f_cpu")x"
  [ -z "$diff" ] || echo "  $name$diff"
  rm -f "$input" "$work/r.txt" "$work/f.txt" "$work/s.txt"
}
papers 250 1000000 scipy
papers 4000 1000000 scipy
# SciPy's run at 10 million publications needs about 4 GB: PAPERS_SCIPY=0
# leaves it out on a smaller machine.
if [ "${PAPERS_SCIPY:-1}" = 1 ]; then papers 250 10000000 scipy; else papers 250 10000000; fi
echo "goals: vs_scipy >= 10x (CPU), vs_floor <= 3x (CPU), engine_MB < 100 at 250 x 10,000,000"
echo "load average after part 5: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
