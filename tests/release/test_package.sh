#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a scratch root and runs
# the example with the installed plurimet-console and plurimet; the result file
# must carry the engine's own results.
set -euo pipefail
build=$1
src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
info=$(dpkg-deb --info "$deb")
grep -q "Depends: .*libstdc++" <<<"$info" || { echo "package declares no dependencies"; exit 1; }
dpkg -x "$deb" "$scratch/root"
root=$scratch/root/usr
for f in bin/plurimet-console bin/plurimet share/man/man1/plurimet-console.1 share/man/man1/plurimet.1 \
         share/doc/plurimet/examples/journals.txt share/doc/plurimet/examples/labels.dbf; do
  [ -e "$root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done

mkdir -p "$scratch/run" "$scratch/tmp"
cp -r "$root/share/doc/plurimet/examples/." "$scratch/run/"
cd "$scratch/run"
# Only the installed programs are found: the front end's own directory holds the engine.
PATH=/usr/bin:/bin TMPDIR="$scratch/tmp" /usr/bin/python3 "$src/bench/driver/drive_dialog.py" \
  "$root/bin/plurimet-console" journals 8 </dev/null
[ -s plurimet.csv ] || { echo "no plurimet.csv"; exit 1; }
lines=$(tr -cd '\n' < plurimet.csv | wc -c)
[ "$lines" -eq 8 ] || { echo "plurimet.csv has $((lines + 1)) lines, expected 9"; exit 1; }
# Every measure in plurimet.csv is the engine's own value for that variable.
/usr/bin/python3 - <<'PY'
rows = open("plurimet.csv", "rb").read().split(b"\r\n")[1:]
engine = open("results2.txt", "rb").read().split(b"\r\n")[:8]
for k, (row, res) in enumerate(zip(rows, engine), 1):
    got = row.split(b",")
    want = res.split(b",")
    label = got[0]
    assert label.startswith(b'"') and label != b'""', (k, label)
    for a, b in zip(got[-13:-1], want):
        assert float(a) == float(b), (k, a, b)
print("package run: 1 passed, 0 failed")
PY

# The packaged engine runs on any x86-64: with the generic kernels forced it
# prints the same results, byte for byte, and AVX instructions (every
# mnemonic of the VEX encoding starts with v) appear only in the kernels
# chosen at run time: the AVX2 ones, and the generic ones' fused multiply-add
# form, taken only when the processor has FMA.
[ -s "$scratch/tmp/f3.txt" ] || { echo "no engine input left by the run"; exit 1; }
PLURIMET_KERNELS=generic "$root/bin/plurimet" -i "$scratch/tmp/f3.txt" -o generic.txt
cmp results2.txt generic.txt || { echo "generic kernels print other results"; exit 1; }
if [ "$(uname -m)" = x86_64 ] && command -v objdump >/dev/null; then
  outside=$(objdump -d --no-show-raw-insn -C "$root/bin/plurimet" |
    awk '/^[0-9a-f]+ <.*>:$/ { fn = $0; next }
         { split($0, f, "\t"); if (f[2] ~ /^v/ && fn !~ /Avx2|GenericFma/) print fn }' | sort -u)
  [ -z "$outside" ] || { echo "AVX code outside the AVX2 kernels: $outside"; exit 1; }
fi
echo "package engine, generic kernels: 1 passed, 0 failed"

# The Python module, when the build has it: Debian's Python imports it from the
# package's files, and on the example's input it gives the installed
# program's result file, byte for byte.
if grep -q '^PLURIMET_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  site=$root/lib/python3/dist-packages
  for f in "$site"/plurimet/__init__.py "$site"/plurimet/_plurimet*.so; do
    [ -e "$f" ] || { echo "missing from the package: $f"; exit 1; }
  done
  grep -q "Recommends: .*python3-numpy" <<<"$info" || { echo "package does not recommend python3-numpy"; exit 1; }
  PYTHONPATH=$site /usr/bin/python3 -c "import plurimet"
  PYTHONPATH=$site /usr/bin/python3 - "$scratch/tmp/f3.txt" "$site" <<'PY'
import sys

import numpy as np
import plurimet

assert plurimet.__file__.startswith(sys.argv[2]), plurimet.__file__
grid = np.loadtxt(sys.argv[1], delimiter=",", dtype=np.int64, ndmin=2)


def fixed(v, d):
    text = "%.*f" % (d, v)
    return text[1:] if text.startswith("-") and not text.strip("-0.") else text


lines = []
for row in plurimet.measures(grid).itertuples(index=False):
    lines.append(",".join([fixed(row[0], 9)] + [fixed(v, 6) for v in row[1:10]] + ["%d" % row[10], "%d" % row[11]]))
got = "".join(line + "\r\n" for line in lines).encode()
assert got == open("results2.txt", "rb").read(), "the module's results differ from the program's"
print("package Python module: 1 passed, 0 failed")
PY
fi
