#!/usr/bin/python3
"""Writes a citation-like matrix as triples row,column,count (engine option -t).

  gen_citations.py JOURNALS NONZEROS SEED > triples.txt

Rows are the cited journals (the categories), columns the citing journals
(the units), JOURNALS of each, keyed by number 1 ... JOURNALS. About NONZEROS
distinct (row, column) pairs. Skewed as real citation data are: journal sizes
follow a heavy-tailed law, so a few columns cite thousands of journals and a
few rows are cited by most columns, while most are small; the counts grow
with the sizes of both journals and have a long tail of their own. Every
column gets at least one count. Lines end with LF.
"""
import sys

import numpy as np

from triples_out import write_triples


def main():
    n, target, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    size = rng.pareto(1.1, n) + 1.0
    # Distinct cited journals per citing journal, growing with its size.
    reach = size ** 0.8
    pull = size / size.sum()
    cumulative = np.cumsum(pull)
    cumulative[-1] = 1.0
    scale = target / reach.sum()
    pairs = np.empty(0, dtype=np.int64)
    for _ in range(8):  # draw more until the distinct pairs reach the target
        want = np.minimum(np.maximum(1, np.rint(reach * scale * 1.2)).astype(np.int64), n)
        cols = np.repeat(np.arange(n, dtype=np.int64), want)
        rows = np.searchsorted(cumulative, rng.random(cols.size))
        # Half of the draws uniform, so that the light rows are not all empty.
        uniform = rng.random(cols.size) < 0.5
        rows[uniform] = rng.integers(0, n, int(uniform.sum()))
        pairs = np.unique(np.concatenate([pairs, cols * n + rows]))
        if pairs.size >= target:
            break
        scale *= 1.3
    pairs = rng.permutation(pairs)[:target]
    cols, rows = pairs // n, pairs % n
    strength = (size[rows] * size[cols]) ** 0.35
    counts = np.minimum(1 + np.floor(rng.pareto(1.5, pairs.size) * strength), 4000000).astype(np.int64)
    # Every column cites at least one journal.
    missing = np.setdiff1d(np.arange(n), cols)
    rows = np.concatenate([rows, rng.integers(0, n, missing.size)])
    cols = np.concatenate([cols, missing])
    counts = np.concatenate([counts, np.ones(missing.size, dtype=np.int64)])
    write_triples(rows, cols, counts)


if __name__ == "__main__":
    main()
