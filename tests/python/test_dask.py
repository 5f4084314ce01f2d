"""On a cluster of two worker processes, the Dask path gives the same bits
as plurimet.measures_triples in one process on the whole data (the category
route), however the triples are split into partitions, with the lines of a
unit spread over several of them; its faults name the unit."""
import numpy as np
import pandas as pd
import pytest

import dask.dataframe as dd
from distributed import Client, LocalCluster

import plurimet
import plurimet.dask


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None)
    with Client(cluster) as c:
        yield c
    cluster.close()


def triples(seed, units=60, categories=25, text_keys=False):
    """Papers (units) citing fields (categories): a line per pair, some
    pairs given twice, in shuffled order so that a unit's lines lie in
    several partitions."""
    rng = np.random.default_rng(seed)
    rows = []
    for u in range(units):
        fields = rng.choice(categories, size=rng.integers(1, 8), replace=False)
        for f in fields:
            rows.append((u, int(f), int(rng.integers(1, 30))))
    rows += rows[::7]  # the same pairs again: their counts add up
    frame = pd.DataFrame(rows, columns=["paper", "field", "n"]).sample(frac=1, random_state=seed)
    frame = frame.reset_index(drop=True)
    if text_keys:
        frame["paper"] = "p" + frame["paper"].astype(str)
        frame["field"] = "f" + (frame["field"] * 7 % categories).astype(str)
    return frame


def one_process(frame):
    return plurimet.measures_triples(frame["field"], frame["paper"], frame["n"], route="categories")


@pytest.mark.parametrize("text_keys", [False, True], ids=["number keys", "text keys"])
@pytest.mark.parametrize("partitions", [1, 3, 7])
def test_the_same_bits_as_one_process(client, partitions, text_keys):
    frame = triples(5 + partitions, text_keys=text_keys)
    want = one_process(frame)
    got = plurimet.dask.measures(dd.from_pandas(frame, npartitions=partitions)).compute()
    assert got.index.is_unique and set(got.index) == set(want.index)
    got = got.loc[want.index]
    assert list(got.columns) == list(want.columns[:12])
    for column in got.columns:
        assert got[column].dtype == want[column].dtype
        np.testing.assert_array_equal(got[column].to_numpy(), want[column].to_numpy(), err_msg=column)


def test_named_columns_in_any_order(client):
    frame = triples(3)
    moved = frame[["n", "field", "paper"]].rename(columns={"n": "count"})
    got = plurimet.dask.measures(dd.from_pandas(moved, npartitions=3), unit="paper", category="field",
                                 count="count").compute()
    want = one_process(frame)
    np.testing.assert_array_equal(got.loc[want.index, "RAO"].to_numpy(), want["RAO"].to_numpy())


FAULTS = [
    ("negative count", lambda f: f.assign(n=f["n"].where(f.index != 4, -2)), r"count -2 is not a whole number"),
    ("fraction", lambda f: f.assign(n=f["n"].astype(float).where(f.index != 4, 1.5)), r"count 1.5 is not"),
    ("pair adding up past the largest count",
     lambda f: pd.concat([f, f.iloc[[0, 0]].assign(n=4000000000)]), r"the counts add up to more than 4294967295"),
    ("unit of zero counts", lambda f: f.assign(n=f["n"].where(f["paper"] != f["paper"].iloc[0], 0)),
     r"unit \d+: the unit's counts sum to 0"),
]


@pytest.mark.parametrize("change, message", [f[1:] for f in FAULTS], ids=[f[0] for f in FAULTS])
def test_bad_counts_raise_naming_the_unit(client, change, message):
    frame = change(triples(4)).reset_index(drop=True)
    with pytest.raises(ValueError, match=message):
        plurimet.dask.measures(dd.from_pandas(frame, npartitions=3)).compute()


def test_a_frame_without_the_named_columns_is_refused():
    frame = dd.from_pandas(triples(2), npartitions=2)
    with pytest.raises(ValueError, match="no column 'unit'"):
        plurimet.dask.measures(frame, unit="unit")
    with pytest.raises(TypeError, match="takes a Dask DataFrame"):
        plurimet.dask.measures(triples(2))
