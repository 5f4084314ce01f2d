#!/usr/bin/python3
"""Largest absolute difference between two result files, field by field.

  compare_results.py A B
"""
import sys

import numpy as np

a = np.loadtxt(sys.argv[1], delimiter=",", ndmin=2)
b = np.loadtxt(sys.argv[2], delimiter=",", ndmin=2)
if a.shape != b.shape:
    sys.exit("shapes differ: %s %s" % (a.shape, b.shape))
print("%.2e" % np.abs(a - b).max())
