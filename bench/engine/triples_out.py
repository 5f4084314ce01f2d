"""Writes 0-based row, column and count arrays to standard output as the
engine's triples, keyed 1 ... N, one "row,column,count" line each, ending
with LF; a million lines at a time, so that memory stays bounded."""
import sys

import numpy as np


def write_triples(rows, cols, counts):
    out = sys.stdout.buffer
    step = 1 << 20
    for first in range(0, rows.size, step):
        block = np.stack([rows[first:first + step] + 1, cols[first:first + step] + 1,
                          counts[first:first + step]], axis=1)
        out.write(("\n".join("%d,%d,%d" % tuple(t) for t in block.tolist()) + "\n").encode("ascii"))
