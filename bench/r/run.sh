#!/usr/bin/env bash
# Times the R package against vegan and against the plurimet program, in the
# same run, on citation-like triples (bench/engine/gen_citations.py):
# 1. 600 journals with 20,000 non-zero counts, where all of vegan runs on the
#    dense community table: the package's twelve measures and Hill numbers of
#    orders 0, 1, 2 against vegan's renyi(hill = TRUE), diversity() and
#    taxondive() on the same cosine distances (its Delta and Delta+ are RAO
#    and DISPAR), and against `plurimet -c -t` on the triples file;
# 2. 2,000 journals with 100,000 counts: the same without taxondive() (it
#    takes time in the square of the categories for every unit: minutes);
# 3. 20,000 journals with 4 million counts (vegan's dense table would take
#    3.2 GB): the package against the program.
# Checks that the values agree and reports CPU seconds (user + system, with
# the program's as a child process) and wall seconds.
#   bench/r/run.sh [BUILD_DIR] [R_LIBRARY]
# BUILD_DIR holds the built plurimet program (default: build); R_LIBRARY the
# installed package (default: R's own library path).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
[ $# -ge 2 ] && export R_LIBS="$2${R_LIBS:+:$R_LIBS}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/engine/gen_citations.py 600 20000 5 > "$work/small.txt"
/usr/bin/python3 bench/engine/gen_citations.py 2000 100000 7 > "$work/medium.txt"
/usr/bin/python3 bench/engine/gen_citations.py 20000 4000000 11 > "$work/large.txt"
Rscript bench/r/compare.R "$build/plurimet" "$work/small.txt" vegan
Rscript bench/r/compare.R "$build/plurimet" "$work/medium.txt" hill
Rscript bench/r/compare.R "$build/plurimet" "$work/large.txt"
