#!/usr/bin/python3
"""Times plurimet.measures on counts already in memory.

  module_run.py TRIPLES FORM OUTPUT [THREADS]

Loads the triples file (row,column,count; keys whole numbers) into NumPy
arrays, builds the form asked for, then times the one call:
  triples   plurimet.measures_triples(rows, cols, counts) on the arrays
  csc       plurimet.measures(a SciPy CSC matrix, categories x units)
Writes the results in the csv form of `plurimet -c` to OUTPUT (not timed)
and prints "wall_seconds cpu_seconds resident_kb_before peak_kb_after" of
the timed part (CPU of every thread of the process; resident memory before
the call, with the counts loaded, and the process's peak after it).
"""
import resource
import sys
import time

import numpy as np
import pandas as pd
import scipy.sparse as sp

import plurimet


def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def peak_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def resident_kb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() // 1024


def fixed(v, d):
    text = "%.*f" % (d, v)
    return text[1:] if text.startswith("-") and not text.strip("-0.") else text


def main():
    path, form, output = sys.argv[1], sys.argv[2], sys.argv[3]
    threads = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    table = pd.read_csv(path, header=None, names=["row", "col", "n"], dtype=np.int64)
    rows, cols, counts = (table[c].to_numpy() for c in ("row", "col", "n"))
    del table
    matrix = None
    if form == "csc":
        _, r = np.unique(rows, return_inverse=True)
        _, c = np.unique(cols, return_inverse=True)
        matrix = sp.csc_matrix((counts, (r, c)))  # repeated pairs add up
        matrix.sum_duplicates()
    before = resident_kb()
    w0, c0 = time.perf_counter(), cpu()
    if form == "triples":
        result = plurimet.measures_triples(rows, cols, counts, threads=threads)
    elif form == "csc":
        result = plurimet.measures(matrix, threads=threads)
    else:
        raise SystemExit("unknown form " + form)
    w1, c1 = time.perf_counter(), cpu()
    after = peak_kb()
    with open(output, "w", newline="") as f:
        lines = ['"LABEL","DIV_STAR","DIV","TRUE","RAO","SIMPSON","SHANNON","VARIETY","DISPAR","GINI",'
                 '"N_GINI","SUM","NSUB","VERTEXNR"']
        for k, (label, row) in enumerate(zip(result.index, result.itertuples(index=False))):
            lines.append(",".join(['"%s"' % (label if form == "triples" else k + 1), fixed(row[0], 9)] +
                                  [fixed(v, 6) for v in row[1:10]] + ["%d" % v for v in row[10:13]]))
        f.write("\r\n".join(lines))
    print("%.3f %.3f %d %d" % (w1 - w0, c1 - c0, before, after))


if __name__ == "__main__":
    main()
