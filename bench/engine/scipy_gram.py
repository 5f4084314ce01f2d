#!/usr/bin/python3
"""The twelve measures of paper-level triples as researchers compute them
with pandas and SciPy: the field Gram matrix G = R R^T once (R the fields x
publications matrix of counts), the cosines C = G / sqrt(G_ii G_jj), then
each publication's quadratic forms x^T C x (RAO, TRUE) and b^T C b (DISPAR,
b the 0/1 indicator of its fields), for blocks of publications; the
measures of the counts alone (SIMPSON, SHANNON, VARIETY, the Gini
coefficients) from the column's own values.

  scipy_gram.py TRIPLES OUTPUT [BLOCK_COLUMNS]   (default: 2^24 / fields)

Keys must be numbers (columns are ordered by number, like the engine's).
Writes the results in the engine's results2.txt form; prints the seconds spent
loading and computing.
"""
import sys
import time

import numpy as np
import pandas as pd
import scipy.sparse as sp

from scipy_measures import gini_by_column


def main():
    start = time.perf_counter()
    block = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    t = pd.read_csv(sys.argv[1], header=None, names=["row", "col", "count"],
                    dtype={"row": np.int64, "col": np.int64, "count": np.int64})
    row_keys, rows = np.unique(t["row"].to_numpy(), return_inverse=True)
    _, cols = np.unique(t["col"].to_numpy(), return_inverse=True)
    m, n = row_keys.size, cols.max() + 1
    x = sp.csc_matrix((t["count"].to_numpy().astype(np.float64), (rows, cols)), shape=(m, n))  # adds repeats
    x.eliminate_zeros()
    del t, rows, cols
    loaded = time.perf_counter()
    # Blocks of publications whose dense products C X hold about 16 million
    # values (128 MB).
    block = block or max(1024, (1 << 24) // m)

    g = (x @ x.T).toarray()  # M x M
    d = np.sqrt(np.diag(g))
    inv = np.divide(1.0, d, out=np.zeros_like(d), where=d > 0)
    c = g * inv[:, None] * inv[None, :]
    np.fill_diagonal(c, 1.0)
    b = x.copy()
    b.data[:] = 1.0
    weighted = np.empty(n)
    indicator = np.empty(n)
    for c0 in range(0, n, block):
        c1 = min(n, c0 + block)
        xs, bs = x[:, c0:c1], b[:, c0:c1]
        weighted[c0:c1] = np.asarray(xs.multiply(c @ xs).sum(axis=0)).ravel()
        indicator[c0:c1] = np.asarray(bs.multiply(c @ bs).sum(axis=0)).ravel()

    totals = np.asarray(x.sum(axis=0)).ravel()
    nc = np.diff(x.indptr).astype(np.float64)
    squares = np.asarray(x.multiply(x).sum(axis=0)).ravel()
    p = x.data / np.repeat(totals, np.diff(x.indptr))
    col = np.repeat(np.arange(n), np.diff(x.indptr))
    shannon = -np.bincount(col, weights=p * np.log(p), minlength=n)
    simpson = 1.0 - squares / (totals * totals)
    rao = np.clip(1.0 - weighted / (totals * totals), 0.0, 1.0)
    true = 1.0 / (1.0 - rao)
    with np.errstate(divide="ignore", invalid="ignore"):
        dispar = np.where(nc >= 2, np.clip((nc * nc - indicator) / (nc * (nc - 1.0)), 0.0, 1.0), 0.0)
    variety = nc / m
    gini = gini_by_column(x, None, totals, True, m)
    n_gini = gini_by_column(x, None, totals, False, m)
    div = variety * (1 - gini) * dispar
    div_star = nc * (1 - n_gini) * dispar
    values = np.stack([div_star, div, true, rao, simpson, shannon, variety, dispar, gini, n_gini], axis=1)
    with open(sys.argv[2], "w", newline="") as f:
        for c0 in range(0, n, block):
            c1 = min(n, c0 + block)
            lines = [",".join("%.9f" % v for v in values[k]) + ",%d,%d\r\n" % (totals[k], nc[k])
                     for k in range(c0, c1)]
            f.write("".join(lines))
    done = time.perf_counter()
    print("%.3f %.3f" % (loaded - start, done - loaded))


if __name__ == "__main__":
    main()
