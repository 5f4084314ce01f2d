#!/usr/bin/python3
"""Writes a benchmark matrix of counts in the engine's input format.

  gen_counts.py ROWS COLUMNS DENSITY SEED > f3.txt

About DENSITY of the cells are non-zero; the non-zero counts are small with a
long tail (a discrete Pareto-like law: mostly 1 to 3, now and then hundreds).
Every column gets at least one count, so that the input is valid. Lines end
with CR LF, and the last one has none, as the front end writes the file.
"""
import sys

import numpy as np


def main():
    rows, cols, density, seed = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    rng = np.random.default_rng(seed)
    out = sys.stdout.buffer
    block = 1000
    for first in range(0, rows, block):
        n = min(block, rows - first)
        mask = rng.random((n, cols)) < density
        tail = np.floor(rng.pareto(1.5, (n, cols)) * 2.0).astype(np.int64) + 1
        counts = np.where(mask, np.minimum(tail, 100000), 0)
        if first == 0:
            counts[0, :] = np.maximum(counts[0, :], 1)
        text = "\r\n".join(",".join(map(str, r)) for r in counts.tolist())
        if first + n < rows:
            text += "\r\n"
        out.write(text.encode("ascii"))


if __name__ == "__main__":
    main()
