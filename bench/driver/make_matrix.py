"""Writes a matrix of small counts with a long tail: ROWS lines of COLS
comma-separated integers, CR LF line ends. usage: make_matrix.py ROWS COLS OUT"""
import random
import sys

rows, cols, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(42)
with open(out, "wb") as f:
    for _ in range(rows):
        vals = []
        for _ in range(cols):
            x = rng.random()
            vals.append("0" if x < 0.6 else str(int(1 / (1.0 - rng.random()) ** 0.7)))
        f.write((",".join(vals) + "\r\n").encode())
