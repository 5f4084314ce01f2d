#!/usr/bin/python3
"""The twelve measures of a grid with NumPy, through the engine's own
identities: G = U^T X and H = U^T B (two N x N matrix products, where the
BLAS does the work), RAO = 1 - |G e_k|^2 / T^2, DISPAR from |H e_k|^2. The
peer for the engine on dense grids: it runs at the speed of the BLAS NumPy
loads (the reference BLAS, or OpenBLAS through LD_LIBRARY_PATH).

  numpy_identities.py INPUT OUTPUT

Writes the results in the engine's results2.txt form; prints the seconds spent
loading and computing, and the BLAS library the process mapped.
"""
import sys
import time

import numpy as np


def gini(sorted_cols, totals, n_col, first_rank):
    """sum_h (2h - n - 1) x_(h) / (n T) per column, from sorted columns."""
    m = sorted_cols.shape[0]
    h = (np.arange(1, m + 1)[:, None] + first_rank[None, :]).astype(np.float64)
    sums = ((2.0 * h - n_col[None, :] - 1.0) * sorted_cols).sum(axis=0)
    out = np.zeros(sorted_cols.shape[1])
    ok = n_col >= 2
    out[ok] = sums[ok] / (n_col[ok] * totals[ok])
    return out


def blas_library():
    with open("/proc/self/maps") as maps:
        names = {line.split()[-1] for line in maps if "blas" in line.split()[-1]}
    return " ".join(sorted(names)) or "none"


def main():
    start = time.perf_counter()
    x = np.loadtxt(sys.argv[1], delimiter=",", dtype=np.float64, ndmin=2)
    loaded = time.perf_counter()

    m, n = x.shape
    norms = np.sqrt((x * x).sum(axis=1))
    u = np.divide(x, norms[:, None], out=np.zeros_like(x), where=norms[:, None] > 0)
    b = (x > 0).astype(np.float64)
    g = u.T @ x
    weighted = (g * g).sum(axis=0)
    del g
    h = u.T @ b
    indicator = (h * h).sum(axis=0)
    del h

    totals = x.sum(axis=0)
    nc = b.sum(axis=0)
    p = x / totals[None, :]
    simpson = 1.0 - (p * p).sum(axis=0)
    with np.errstate(divide="ignore", invalid="ignore"):
        shannon = -np.where(p > 0, p * np.log(p), 0.0).sum(axis=0)
        rao = np.clip(1.0 - weighted / (totals * totals), 0.0, 1.0)
        true = 1.0 / (1.0 - rao)
        dispar = np.where(nc >= 2, np.clip((nc * nc - indicator) / (nc * (nc - 1.0)), 0.0, 1.0), 0.0)
    variety = nc / m
    sorted_cols = np.sort(x, axis=0)
    g_all = gini(sorted_cols, totals, np.full(n, float(m)), np.zeros(n))
    # Over the non-zero values: the zeros sort first; rank h counts from them.
    g_nonzero = gini(sorted_cols, totals, nc, -(m - nc))
    div = variety * (1 - g_all) * dispar
    div_star = nc * (1 - g_nonzero) * dispar
    values = np.stack([div_star, div, true, rao, simpson, shannon, variety, dispar, g_all, g_nonzero], axis=1)
    with open(sys.argv[2], "w", newline="") as f:
        for k in range(n):
            f.write(",".join("%.9f" % v for v in values[k]) + ",%d,%d\r\n" % (totals[k], nc[k]))
    done = time.perf_counter()
    print("%.3f %.3f %s" % (loaded - start, done - loaded, blas_library()))


if __name__ == "__main__":
    main()
