#!/usr/bin/python3
"""The twelve measures computed the straightforward way with NumPy, as the
baseline the engine is timed against: the full M x M cosine matrix, then
p' D p per column. Same input and output formats as the engine.

  numpy_measures.py INPUT OUTPUT

Prints the seconds spent loading and computing on standard output.
"""
import sys
import time

import numpy as np


def gini(values, total):
    values = np.sort(values)
    n = values.shape[0]
    if n < 2:
        return 0.0
    h = np.arange(1, n + 1)
    return float(((2 * h - n - 1) * values).sum() / (n * total))


def main():
    start = time.perf_counter()
    x = np.loadtxt(sys.argv[1], delimiter=",", dtype=np.float64, ndmin=2)
    loaded = time.perf_counter()

    rows, cols = x.shape
    norms = np.linalg.norm(x, axis=1)
    u = np.divide(x, norms[:, None], out=np.zeros_like(x), where=norms[:, None] > 0)
    d = 1.0 - u @ u.T  # the distance matrix, M x M
    lines = []
    for k in range(cols):
        col = x[:, k]
        total = col.sum()
        p = col / total
        s = col > 0
        nc = int(s.sum())
        rao = float(p @ d @ p - (p * p * np.diag(d)).sum())
        dispar = float(d[np.ix_(s, s)].sum() - np.diag(d)[s].sum()) / (nc * (nc - 1)) if nc > 1 else 0.0
        simpson = 1.0 - float((p * p).sum())
        shannon = -float((p[s] * np.log(p[s])).sum())
        variety = nc / rows
        g = gini(col, total)
        ng = gini(col[s], total)
        values = [nc * (1 - ng) * dispar, variety * (1 - g) * dispar, 1 / (1 - rao), rao,
                  simpson, shannon, variety, dispar, g, ng]
        lines.append(",".join("%.9f" % v for v in values) + ",%d,%d\r\n" % (total, nc))
    with open(sys.argv[2], "w", newline="") as f:
        f.writelines(lines)
    done = time.perf_counter()
    print("%.3f %.3f" % (loaded - start, done - loaded))


if __name__ == "__main__":
    main()
