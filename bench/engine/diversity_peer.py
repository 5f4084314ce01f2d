#!/usr/bin/python3
"""The engine's extra measures as a careful user writes them with NumPy and
SciPy, the comparison for the engine's -s/-q/-a/-b options.

  diversity_peer.py COUNTS OUTPUT [--sim FILE] [--orders 0,1,2,inf]
                    [--alpha A --beta B]

COUNTS: triples row,column,count with numbers as keys (rows are the
categories). --sim: triples category,category,similarity (pairs not listed:
0), keys the same numbers as the rows. Without --sim the similarity is the
cosine of the rows of counts.

For every column, with p the shares and Z the similarities (z_ii = 1), writes
RAO = 1 - p.Zp, TRUE = 1 / p.Zp, DISPAR (user matrix only, else 0), then
Delta(a, b) = sum_{i != j} d_ij^a (p_i p_j)^b when --alpha or --beta is
given, then DZ_q = (sum p_i (Zp)_i^(q-1))^(1/(1-q)) for each order and the
Hill numbers of the same orders; values with 9 decimals, comma-separated.
Zp is formed block by block of columns as a sparse product (Z P, or
U (U^T P) for the cosines); Delta, which needs every pair, takes the dense
block Z[S, S] of each column. Prints the seconds spent loading and computing.
"""
import argparse
import time

import numpy as np
import scipy.sparse as sp


def load_counts(path):
    t = np.loadtxt(path, delimiter=",", dtype=np.int64, ndmin=2)
    row_keys, rows = np.unique(t[:, 0], return_inverse=True)
    _, cols = np.unique(t[:, 1], return_inverse=True)
    x = sp.csc_matrix((t[:, 2].astype(np.float64), (rows, cols)), shape=(rows.max() + 1, cols.max() + 1))
    x.sum_duplicates()
    x.eliminate_zeros()
    return x, row_keys


def load_similarity(path, row_keys):
    t = np.loadtxt(path, delimiter=",", ndmin=2)
    a, b, s = t[:, 0].astype(np.int64), t[:, 1].astype(np.int64), t[:, 2]
    position = {int(key): i for i, key in enumerate(row_keys)}
    # Categories of the matrix that are not rows of the counts do not count.
    known = np.array([int(u) in position and int(v) in position for u, v in zip(a, b)], dtype=bool)
    off = known & (a != b)
    i = np.array([position[int(u)] for u in a[off]], dtype=np.int64)
    j = np.array([position[int(v)] for v in b[off]], dtype=np.int64)
    m = len(row_keys)
    z = sp.coo_matrix((s[off], (i, j)), shape=(m, m)).tocsr()
    z = z.maximum(z.T) + sp.identity(m, format="csr")
    return z.tocsr()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("counts")
    parser.add_argument("output")
    parser.add_argument("--sim")
    parser.add_argument("--orders", default="")
    parser.add_argument("--alpha", type=float)
    parser.add_argument("--beta", type=float)
    parser.add_argument("--block", type=int, default=512)
    args = parser.parse_args()
    start = time.perf_counter()
    x, row_keys = load_counts(args.counts)
    z = load_similarity(args.sim, row_keys) if args.sim else None
    loaded = time.perf_counter()

    m, n = x.shape
    totals = np.asarray(x.sum(axis=0)).ravel()
    p = sp.csc_matrix(x @ sp.diags(1.0 / totals))
    p.sort_indices()
    nnz = np.diff(p.indptr)
    col = np.repeat(np.arange(n), nnz)
    if z is None:
        norms = np.sqrt(np.asarray(x.multiply(x).sum(axis=1)).ravel())
        u = sp.csr_matrix(sp.diags(1.0 / np.where(norms > 0, norms, 1.0)) @ x)
        ut = u.T.tocsr()
    # (Zp)_i at the non-zero cells of P, in P's order.
    zp = np.empty(p.nnz)
    pair_sum = np.zeros(n)  # sum over i != j in S of z_ij (user matrix)
    for c0 in range(0, n, args.block):
        c1 = min(n, c0 + args.block)
        pb = p[:, c0:c1]
        if z is None:
            zpb = np.asarray((u @ (ut @ pb)).todense()) if sp.issparse(ut @ pb) else u @ (ut @ pb)
            zpb = np.asarray(zpb)
            rows = pb.indices
            cols = np.repeat(np.arange(c1 - c0), np.diff(pb.indptr))
            zp[p.indptr[c0]:p.indptr[c1]] = zpb[rows, cols]
        else:
            zpb = sp.csc_matrix(z @ pb)
            mask = pb.copy()
            mask.data[:] = 1.0
            at = sp.csc_matrix(mask.multiply(zpb))
            at.sort_indices()
            zp[p.indptr[c0]:p.indptr[c1]] = at.data
            bz = sp.csc_matrix(z @ mask)
            pair_sum[c0:c1] = np.asarray(mask.multiply(bz).sum(axis=0)).ravel() - np.diff(pb.indptr)
    pv = p.data
    pzp = np.bincount(col, weights=pv * zp, minlength=n)
    rao = np.clip(1.0 - pzp, 0.0, 1.0)
    true = 1.0 / pzp
    nc = nnz.astype(np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        dispar = np.where(nc >= 2, np.clip(1.0 - pair_sum / (nc * (nc - 1.0)), 0.0, 1.0), 0.0)
    out = [rao, true, dispar if z is not None else np.zeros(n)]

    if args.alpha is not None or args.beta is not None:
        a = 1.0 if args.alpha is None else args.alpha
        b = 1.0 if args.beta is None else args.beta
        delta = np.empty(n)
        zc = z.tocsr() if z is not None else None
        for k in range(n):
            s = p.indices[p.indptr[k]:p.indptr[k + 1]]
            w = p.data[p.indptr[k]:p.indptr[k + 1]] ** b
            if zc is not None:
                d = 1.0 - zc[s][:, s].toarray()
            else:
                us = u[s]
                d = 1.0 - (us @ us.T).toarray()
            d = np.maximum(d, 0.0) ** a
            np.fill_diagonal(d, 0.0)
            delta[k] = w @ d @ w
        out.append(delta)

    orders = [float(q) for q in args.orders.split(",")] if args.orders else []
    for hill in (False, True):
        v = pv if hill else zp
        largest = np.maximum.reduceat(v, p.indptr[:-1]) if p.nnz else np.zeros(n)
        scale = np.repeat(largest, nnz)
        for q in orders:
            if np.isinf(q):
                out.append(1.0 / largest)
            elif q == 1.0:
                out.append(np.exp(-np.bincount(col, weights=pv * np.log(v), minlength=n)))
            else:
                s = np.bincount(col, weights=pv * (v / scale) ** (q - 1.0), minlength=n)
                out.append(s ** (1.0 / (1.0 - q)) / largest)
    values = np.stack(out, axis=1)
    np.savetxt(args.output, values, fmt="%.9f", delimiter=",")
    done = time.perf_counter()
    print("%.3f %.3f" % (loaded - start, done - loaded))


if __name__ == "__main__":
    main()
