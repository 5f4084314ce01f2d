#!/usr/bin/python3
"""Largest relative difference between the engine's csv output (-c with -q,
-a, -b) and diversity_peer.py's: RAO, TRUE, DISPAR (when WITH_DISPAR is 1)
and every extra column, column by column.

  compare_diversity.py ENGINE_CSV PEER_TXT WITH_DISPAR
"""
import csv
import sys

import numpy as np

with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f))
header, body = rows[0], rows[1:]
wanted = ["RAO", "TRUE", "DISPAR"] + header[14:]
engine = np.array([[float(r[header.index(name)]) for name in wanted] for r in body])
peer = np.loadtxt(sys.argv[2], delimiter=",", ndmin=2)
if sys.argv[3] != "1":
    engine = np.delete(engine, 2, axis=1)
    peer = np.delete(peer, 2, axis=1)
if engine.shape != peer.shape:
    sys.exit("shapes differ: %s %s" % (engine.shape, peer.shape))
print("%.2e" % (np.abs(engine - peer) / np.maximum(1.0, np.abs(peer))).max())
