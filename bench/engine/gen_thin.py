#!/usr/bin/python3
"""Writes wide, thin data as triples row,column,count (engine option -t):
many units with a few counts each, as paper-level data are.

  gen_thin.py UNITS PER_CATEGORY SEED > triples.txt

UNITS columns (the units) and as many rows (the categories), keyed by number
1 ... UNITS; every row gets PER_CATEGORY counts in random columns, and every
column at least one count. The counts are small with a long tail. Lines end
with LF.
"""
import sys

import numpy as np

from triples_out import write_triples


def main():
    n, per, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    rows = np.repeat(np.arange(n, dtype=np.int64), per)
    cols = rng.integers(0, n, rows.size)
    cols[::per] = rng.permutation(n)  # the first count of every row: every column once
    counts = np.minimum(1 + np.floor(rng.pareto(1.5, rows.size)), 100000).astype(np.int64)
    write_triples(rows, cols, counts)


if __name__ == "__main__":
    main()
