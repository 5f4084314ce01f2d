#!/usr/bin/python3
"""The twelve measures from triples row,column,count with SciPy's sparse
matrices and the engine's identities (RAO = 1 - |U^T p|^2, DISPAR from
|U^T b|^2), as the comparison for the engine on large sparse sets. The
products U^T X and U^T B are formed for blocks of columns, so that memory
stays within the counts plus one block of the (sparse) products.

  scipy_measures.py TRIPLES OUTPUT [BLOCK_COLUMNS]

Keys must be numbers (columns are ordered by number, like the engine's).
Writes the results in the engine's results2.txt form; prints the seconds spent
loading and computing.
"""
import sys
import time

import numpy as np
import scipy.sparse as sp


def gini_by_column(csc, rows_per_column, totals, include_zeros, m):
    """sum_h (2h - n - 1) x_(h) / (n T) per column, n = m or the non-zeros."""
    out = np.zeros(csc.shape[1])
    nnz = np.diff(csc.indptr)
    col = np.repeat(np.arange(csc.shape[1]), nnz)
    order = np.lexsort((csc.data, col))
    values = csc.data[order].astype(np.float64)
    rank = np.arange(values.size) - np.repeat(csc.indptr[:-1], nnz) + 1  # 1 ... nnz within the column
    if include_zeros:
        n = float(m)
        h = rank + (m - np.repeat(nnz, nnz))  # the zeros come first
        n_col = np.full(csc.shape[1], n)
    else:
        h = rank
        n_col = nnz.astype(np.float64)
    weights = (2.0 * h - np.repeat(n_col, nnz) - 1.0) * values
    sums = np.bincount(col, weights=weights, minlength=csc.shape[1])
    ok = n_col >= 2
    out[ok] = sums[ok] / (n_col[ok] * totals[ok])
    return out


def main():
    start = time.perf_counter()
    triples = np.loadtxt(sys.argv[1], delimiter=",", dtype=np.int64, ndmin=2)
    block = int(sys.argv[3]) if len(sys.argv) > 3 else 512
    _, rows = np.unique(triples[:, 0], return_inverse=True)
    _, cols = np.unique(triples[:, 1], return_inverse=True)
    m, n = rows.max() + 1, cols.max() + 1
    x = sp.csr_matrix((triples[:, 2].astype(np.float64), (rows, cols)), shape=(m, n))  # adds repeated pairs
    x.eliminate_zeros()
    del triples, rows, cols
    loaded = time.perf_counter()

    norms = np.sqrt(np.asarray(x.multiply(x).sum(axis=1)).ravel())
    inv = np.divide(1.0, norms, out=np.zeros_like(norms), where=norms > 0)
    ut = (sp.diags(inv) @ x).T.tocsr()  # N x M
    xc = x.tocsc()
    bc = xc.copy()
    bc.data[:] = 1.0
    weighted = np.empty(n)
    indicator = np.empty(n)
    for c0 in range(0, n, block):
        c1 = min(n, c0 + block)
        g = ut @ xc[:, c0:c1]
        h = ut @ bc[:, c0:c1]
        weighted[c0:c1] = np.asarray(g.multiply(g).sum(axis=0)).ravel()
        indicator[c0:c1] = np.asarray(h.multiply(h).sum(axis=0)).ravel()

    totals = np.asarray(xc.sum(axis=0)).ravel()
    nc = np.diff(xc.indptr).astype(np.float64)
    squares = np.asarray(xc.multiply(xc).sum(axis=0)).ravel()
    p = xc.multiply(sp.csc_matrix(1.0 / totals))
    p = sp.csc_matrix(p)
    shannon = -np.asarray(p.multiply(sp.csc_matrix((np.log(p.data), p.indices, p.indptr), shape=p.shape)).sum(axis=0)).ravel()
    simpson = 1.0 - squares / (totals * totals)
    rao = np.clip(1.0 - weighted / (totals * totals), 0.0, 1.0)
    true = 1.0 / (1.0 - rao)
    with np.errstate(divide="ignore", invalid="ignore"):
        dispar = np.where(nc >= 2, np.clip((nc * nc - indicator) / (nc * (nc - 1.0)), 0.0, 1.0), 0.0)
    variety = nc / m
    gini = gini_by_column(xc, None, totals, True, m)
    n_gini = gini_by_column(xc, None, totals, False, m)
    div = variety * (1 - gini) * dispar
    div_star = nc * (1 - n_gini) * dispar
    values = np.stack([div_star, div, true, rao, simpson, shannon, variety, dispar, gini, n_gini], axis=1)
    with open(sys.argv[2], "w", newline="") as f:
        for k in range(n):
            f.write(",".join("%.9f" % v for v in values[k]) + ",%d,%d\r\n" % (totals[k], nc[k]))
    done = time.perf_counter()
    print("%.3f %.3f" % (loaded - start, done - loaded))


if __name__ == "__main__":
    main()
