#!/usr/bin/python3
"""Shannon, Simpson and Gini of count vectors by scikit-bio, for comparison.

Reads one vector of counts per line (comma-separated) from the file named by
argv[1]; prints per line: shannon simpson gini_trapezoids gini_rectangles
n_gini_trapezoids, the last over the non-zero counts only. Exits with status 3
when scikit-bio cannot be imported.
"""
import math
import sys

try:
    import numpy as np
    from skbio.diversity.alpha import gini_index, shannon, simpson
except ImportError:
    sys.exit(3)

with open(sys.argv[1]) as f:
    for line in f:
        counts = np.array([int(v) for v in line.split(",")], dtype=np.int64)
        nonzero = counts[counts > 0]
        values = [
            shannon(counts, base=math.e),
            simpson(counts),
            gini_index(counts, method="trapezoids"),
            gini_index(counts, method="rectangles"),
            gini_index(nonzero, method="trapezoids") if len(nonzero) > 1 else 0.0,
        ]
        print(" ".join(repr(float(v)) for v in values))
