#!/usr/bin/python3
"""Shannon, Simpson and Gini of count vectors by scikit-bio, for comparison.

Reads one vector of counts per line (comma-separated) from the file named by
argv[1]; prints per line: shannon simpson gini_trapezoids gini_rectangles
n_gini_trapezoids, the last over the non-zero counts only, then the Hill
numbers scikit-bio has under other names: of order 0 (observed_otus), 1
(the exponential of shannon), 2 (enspie) and infinity (1 / berger_parker_d).
Exits with status 3 when scikit-bio cannot be imported.
"""
import math
import sys

try:
    import numpy as np
    from skbio.diversity.alpha import (berger_parker_d, enspie, gini_index, observed_otus, shannon,
                                       simpson)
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
            observed_otus(counts),
            math.exp(shannon(counts, base=math.e)),
            enspie(counts),
            1.0 / berger_parker_d(counts),
        ]
        print(" ".join(repr(float(v)) for v in values))
