#!/usr/bin/python3
"""Writes paper-level data as triples field,publication,count (engine option
-t): for every publication, the fields of its references and how many of its
references fall in each.

  gen_papers.py FIELDS PUBLICATIONS SEED > triples.txt

Rows are the fields (the categories), columns the publications (the units),
keyed by number 1 ... FIELDS and 1 ... PUBLICATIONS. Every publication has 5
to 60 references in 1 to 12 distinct fields, few fields being the common case
(about 2.7 per publication); field sizes are skewed as in a bibliographic
database: a few large fields draw most references, many small ones few. The
lines are grouped by publication and sorted (publication, then field), as a
database export sorted by publication is. Lines end with LF. Memory and time
grow with one block of publications at a time, so that 10 million
publications take a few minutes.
"""
import sys

import numpy as np

from triples_out import write_triples

BLOCK = 1 << 20  # publications per block


def main():
    fields, publications, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    # Skewed field sizes: a Zipf-like law over the fields in a random order.
    weight = 1.0 / np.arange(1, fields + 1) ** 1.1
    weight = rng.permutation(weight)
    cumulative = np.cumsum(weight / weight.sum())
    cumulative[-1] = 1.0
    for first in range(0, publications, BLOCK):
        n = min(BLOCK, publications - first)
        refs = rng.integers(5, 61, n)
        # Distinct fields per publication: 1 + a geometric number, at most 12
        # and at most the references and the fields.
        want = np.minimum(np.minimum(rng.geometric(0.35, n), 12), np.minimum(refs, fields))
        pub = np.repeat(np.arange(n, dtype=np.int64), want)
        field = np.searchsorted(cumulative, rng.random(pub.size))
        # A field drawn twice for a publication counts once: unique pairs,
        # sorted by publication, then field.
        key = np.unique(pub * fields + field)
        pub, field = key // fields, key % fields
        per_pub = np.bincount(pub, minlength=n)
        # The references shared among the publication's fields, each at least
        # one: 1 + the rest split in proportion to random shares.
        share = rng.exponential(1.0, pub.size)
        start = np.concatenate(([0], np.cumsum(per_pub)[:-1]))
        total_share = np.add.reduceat(share, start)
        rest = (refs - per_pub)[pub]
        counts = 1 + np.floor(rest * share / total_share[pub]).astype(np.int64)
        write_triples(field, pub + first, counts)


if __name__ == "__main__":
    main()
