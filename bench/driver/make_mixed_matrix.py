"""Writes a matrix whose values exercise the numeric conversions: decimals
that round, exact halves, negatives, leading zeros, texts that are no plain
numbers, empty fields and rows that sum to zero (removed by the run). No
value overflows the integer matrix, so a run needs no answer to a failure.
usage: make_mixed_matrix.py ROWS COLS OUT"""
import random
import sys

rows, cols, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(7)
vals = ["0", "1", "2.5", "-1.25", "0.000015", "123456.789012", "-0", "0.5", "-2.5", "7.123456", "99999.999995",
        "0.15", "8.995", "1.45", "-0.4", "3.", ".75", "0004", "1e3", "12abc", "", "  5", "999999999.4", "-999.5"]
with open(out, "wb") as f:
    for r in range(rows):
        if r % 37 == 5:
            line = ["0"] * cols
        else:
            line = [rng.choice(vals) if rng.random() < 0.7 else str(rng.randint(0, 5000)) for _ in range(cols)]
        f.write((",".join(line) + "\r\n").encode())
