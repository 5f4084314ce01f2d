#!/usr/bin/python3
"""Writes a sparse similarity matrix as triples category,category,similarity
(engine option -s) for categories keyed 1 ... CATEGORIES.

  gen_similarity.py CATEGORIES PAIRS SEED > similarities.txt

Every category is listed with itself (similarity 1), so that all are known to
the engine; then about PAIRS distinct pairs i < j, each once, with
similarities in (0, 1) printed with 6 decimals. Neighbours are drawn near the
category's own number, as related subject categories cluster.
"""
import sys

import numpy as np


def main():
    k, pairs, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    a = rng.integers(1, k + 1, size=pairs * 2)
    b = np.clip(a + np.rint(rng.standard_cauchy(size=a.size) * 20).astype(np.int64), 1, k)
    lo, hi = np.minimum(a, b), np.maximum(a, b)
    keep = lo < hi
    key = np.unique(lo[keep] * (k + 1) + hi[keep])[:pairs]
    lo, hi = key // (k + 1), key % (k + 1)
    s = rng.uniform(0.001, 0.999, size=key.size)
    out = sys.stdout
    out.write("".join("%d,%d,1\n" % (i, i) for i in range(1, k + 1)))
    out.write("".join("%d,%d,%.6f\n" % t for t in zip(lo, hi, s)))


if __name__ == "__main__":
    main()
