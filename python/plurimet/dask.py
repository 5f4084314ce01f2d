"""The measures of counts held as triples in a Dask DataFrame, computed on a
Dask cluster with the same bits as ``plurimet.measures_triples`` in one
process taking the category route.

    import plurimet.dask
    result = plurimet.dask.measures(frame)   # a Dask DataFrame

The frame holds one line per (unit, category, count), as from
``dask.dataframe.read_csv`` over many files. The lines of a unit are first
brought together in one partition; each partition then computes the exact
Gram matrix of the categories over its units (whole numbers), the
partitions' matrices are added in a tree, and each partition computes its
units' measures with the sum. See ``help(plurimet.dask.measures)``.
"""

import numpy as np
import pandas as pd

import dask
import dask.dataframe as dd

import plurimet
from . import _plurimet as _engine

__all__ = ["measures"]

_LARGEST_COUNT = 4294967295

# The Gram matrices of this many parts are added in one task.
_SPLIT_EVERY = 2


def measures(frame, *, unit=None, category=None, count=None, threads=1):
    """The twelve diversity measures of every unit of counts in triples.

    Parameters
    ----------
    frame : dask.dataframe.DataFrame
        One line per count: the unit's key, the category's key and the count
        (a whole number from 0 to 4294967295). Counts of a pair of keys given
        more than once add up, across partitions too.
    unit, category, count : str, optional
        The columns holding them; by default the frame's first three columns,
        in this order.
    threads : int
        Threads of each partition's computation (1, the default, suits a
        cluster of one thread per worker; 0 for every core of the worker).

    Returns
    -------
    dask.dataframe.DataFrame
        Indexed by the units' keys (index name LABEL), with the columns
        DIV_STAR ... N_GINI (floats), SUM and NSUB (unsigned integers), as
        ``plurimet.measures``, one line per unit, in no set order (sort it or
        select by unit). The values are the same bits as
        ``plurimet.measures_triples(category, unit, count,
        route="categories")`` on the whole frame in one process, for any
        number of partitions and workers. VERTEXNR (a unit's place among all
        units) is left out: the units are never gathered in one place.

    Raises
    ------
    ValueError
        (when the result is computed) on a count that is not a whole number
        from 0 to 4294967295, a pair whose counts add up to more, or a unit
        whose counts are all 0, naming the unit.
    """
    if not isinstance(frame, dd.DataFrame):
        raise TypeError("plurimet.dask.measures takes a Dask DataFrame, not %s" % type(frame).__name__)
    names = list(frame.columns)
    unit, category, count = (given if given is not None else (names[i] if i < len(names) else None)
                             for i, given in enumerate((unit, category, count)))
    for name in (unit, category, count):
        if name not in names:
            raise ValueError("the frame has no column %r (its columns: %s)" % (name, ", ".join(map(repr, names))))
    if len({unit, category, count}) != 3:
        raise ValueError("unit, category and count must be three different columns")
    if isinstance(threads, bool) or not isinstance(threads, int) or not 0 <= threads <= 1024:
        raise ValueError("threads must be a whole number from 0 (every core) to 1024, not %r" % (threads,))

    frame = frame[[unit, category, count]]
    keys = _category_keys(frame[category])
    # Every unit's lines in one partition.
    frame = frame.shuffle(on=unit, npartitions=frame.npartitions)
    parts = [dask.delayed(_part)(p, unit, category, count, keys) for p in frame.to_delayed()]
    grams = [dask.delayed(_gram)(p) for p in parts]
    while len(grams) > 1:
        grams = [dask.delayed(_add)(len(keys), *grams[i:i + _SPLIT_EVERY]) for i in range(0, len(grams), _SPLIT_EVERY)]
    total = grams[0]
    meta = _empty_result(frame._meta[unit])
    results = [dask.delayed(_measure)(p, total, threads, meta) for p in parts]
    return dd.from_delayed(results, meta=meta, verify_meta=False)


def _category_keys(column):
    """The categories' keys in the engine's order over the whole frame: by
    value when every key is a whole number 0 or more, else by first
    appearance (partition after partition)."""
    firsts = column.map_partitions(lambda s: pd.Series(pd.unique(s), dtype=s.dtype), meta=column._meta)
    seen = pd.unique(firsts.compute())
    if len(seen) == 0:
        raise ValueError("the counts are empty: no triples")
    ordered = plurimet._key_positions(np.asarray(seen), "category")[2]
    return pd.Index(ordered)


def _counts(values, units):
    """The counts as whole numbers, checked."""
    values = np.asarray(values)
    if values.dtype.kind not in "biuf":
        raise TypeError("counts of type %s cannot be read: counts are integers, or floats holding whole numbers"
                        % values.dtype)
    as_float = values.astype(np.float64)
    bad = np.isnan(as_float) | (as_float < 0) | (as_float != np.floor(as_float)) | (as_float > _LARGEST_COUNT)
    if values.dtype.kind in "iu":
        bad = (values < 0) | (values > _LARGEST_COUNT)
    if bad.any():
        t = int(np.argmax(bad))
        raise ValueError("unit %r: count %r is not a whole number from 0 to %d" % (units[t], values[t], _LARGEST_COUNT))
    return values.astype(np.uint64)


class _Units:
    """A partition's units in compressed sparse column form (plain arrays:
    they travel between workers)."""

    def __init__(self, keys, start, category, count, categories):
        self.keys = keys
        self.arrays = (start, category, count, categories)

    def part(self):
        return _engine.Part(*self.arrays)


def _part(frame, unit, category, count, keys):
    units = frame[unit].to_numpy()
    if len(units) and pd.isna(units).any():
        raise ValueError("a unit key is missing (None or NaN)")
    values = _counts(frame[count].to_numpy(), units)
    places = keys.get_indexer(frame[category])
    if (places < 0).any():
        raise ValueError("a category key is missing (None or NaN)")
    unit_ids, unit_keys = pd.factorize(units, sort=False)
    # Unit after unit, categories ascending; the counts of a pair added up.
    order = np.lexsort((places, unit_ids))
    unit_ids, places, values = unit_ids[order], places[order], values[order]
    new = np.ones(len(order), dtype=bool)
    new[1:] = (unit_ids[1:] != unit_ids[:-1]) | (places[1:] != places[:-1])
    starts = np.flatnonzero(new)
    sums = np.add.reduceat(values, starts) if len(starts) else values[:0]
    unit_ids, places = unit_ids[starts], places[starts]
    if (sums > _LARGEST_COUNT).any():
        t = int(np.argmax(sums > _LARGEST_COUNT))
        raise ValueError("unit %r, category %r: the counts add up to more than %d, the largest count accepted"
                         % (unit_keys[unit_ids[t]], keys[places[t]], _LARGEST_COUNT))
    start = np.zeros(len(unit_keys) + 1, dtype=np.uint64)
    np.cumsum(np.bincount(unit_ids, minlength=len(unit_keys)), out=start[1:])
    return _Units(unit_keys, start, places.astype(np.uint32), sums.astype(np.uint32), len(keys))


def _gram(units):
    return _engine.gram_words(units.part())


def _add(categories, *grams):
    total = grams[0]
    for other in grams[1:]:
        total = _engine.gram_add(categories, total, other)
    return total


def _measure(units, total, threads, meta):
    if len(units.keys) == 0:
        return meta
    try:
        values, sums, nsub, _, _ = _engine.measures_with_gram(total, units.part(), threads)
    except _engine.EngineFault as fault:
        what, unit = fault.args
        raise ValueError("unit %r: %s" % (units.keys[unit], what) if unit >= 0 else what) from None
    columns = {name: values[:, i] for i, name in enumerate(plurimet.MEASURES[:10])}
    columns["SUM"] = sums
    columns["NSUB"] = nsub
    index = pd.Index(units.keys, name="LABEL", dtype=meta.index.dtype)
    return pd.DataFrame(columns, index=index)


def _empty_result(unit_meta):
    columns = {name: pd.Series([], dtype=np.float64) for name in plurimet.MEASURES[:10]}
    columns["SUM"] = pd.Series([], dtype=np.uint64)
    columns["NSUB"] = pd.Series([], dtype=np.uint64)
    return pd.DataFrame(columns, index=pd.Index([], name="LABEL", dtype=unit_meta.dtype))
