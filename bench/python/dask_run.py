#!/usr/bin/python3
"""Times plurimet.dask on the paper-level set (bench/engine/gen_papers.py)
on a LocalCluster of 1 and 2 worker processes (one thread each), beside
plurimet.measures_triples in one process on the same triples already in
memory (route="categories", the same bits), and checks that the results are
identical. The Dask times are whole runs from the CSV files (read, shuffle,
Gram, measures, gathered to the client); the one-process time is the call
alone, plus the time pandas takes to read the same files.

  dask_run.py FIELDS PUBLICATIONS FILES   (PYTHONPATH: the build's python/)
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd
import dask.dataframe as dd
from distributed import Client, LocalCluster

import plurimet
import plurimet.dask

here = os.path.dirname(os.path.abspath(__file__))


def main():
    fields, publications, files = (int(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as work:
        text = subprocess.run([sys.executable, os.path.join(here, "../engine/gen_papers.py"), str(fields),
                               str(publications), "7"], check=True, capture_output=True).stdout
        lines = text.splitlines(keepends=True)
        per = (len(lines) + files - 1) // files
        for f in range(files):
            with open(os.path.join(work, "part-%03d.csv" % f), "wb") as out:
                out.write(b"field,paper,n\n")
                out.writelines(lines[f * per:(f + 1) * per])
        del text, lines
        pattern = os.path.join(work, "part-*.csv")
        t = time.perf_counter()
        whole = pd.concat([pd.read_csv(os.path.join(work, "part-%03d.csv" % f)) for f in range(files)])
        read = time.perf_counter() - t
        print("paper-level triples: %d lines, %d fields, %d publications, %d files"
              % (len(whole), whole["field"].nunique(), whole["paper"].nunique(), files))
        print("%-44s %8s" % ("what", "wall_s"))
        print("%-44s %8.2f" % ("pandas read_csv of the files", read))
        t = time.perf_counter()
        want = plurimet.measures_triples(whole["field"], whole["paper"], whole["n"], route="categories", threads=2)
        print("%-44s %8.2f" % ("plurimet.measures_triples, one process, 2 thr", time.perf_counter() - t))
        for workers in (1, 2):
            with LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                              dashboard_address=None) as cluster, Client(cluster):
                frame = dd.read_csv(pattern)
                t = time.perf_counter()
                got = plurimet.dask.measures(frame, unit="paper", category="field", count="n").compute()
                wall = time.perf_counter() - t
                got = got.loc[want.index]
                same = all(np.array_equal(got[c].to_numpy(), want[c].to_numpy()) for c in got.columns)
                print("%-44s %8.2f   %s" % ("plurimet.dask, %d worker%s (%d partitions)"
                                            % (workers, "s" if workers > 1 else "", frame.npartitions),
                                            wall, "same bits" if same else "DIFFERENT"))
                if not same:
                    sys.exit(1)


if __name__ == "__main__":
    main()
