"""Every input form of the module gives the program's bytes: the module's
values, printed with the program's formats, are byte for byte the csv output
of `plurimet -c` on the same data written as text, over the engine's table of
shapes, with and without the extra measures and a user's matrix."""
import math

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp

import plurimet
from program_text import format_csv, run_program, square_text


def random_matrix(rows, cols, density, largest, seed):
    rng = np.random.default_rng(seed)
    m = np.where(rng.random((rows, cols)) < density, rng.integers(1, largest + 1, (rows, cols)), 0)
    for k in range(cols):  # every column needs a count
        if m[:, k].sum() == 0:
            m[rng.integers(rows), k] = 1 + k % 5
    return m.astype(np.int64)


def shapes():
    one_category = random_matrix(12, 5, 0.5, 9, 21)
    one_category[:, 2] = 0
    one_category[4, 2] = 7
    zero_rows = random_matrix(30, 8, 0.4, 30, 22)
    zero_rows[[3, 17], :] = 0
    # Rows across every column (the dense kernel; heavy rows) among thin
    # ones, wide enough for many blocks of columns.
    wide = random_matrix(150, 700, 0.02, 40, 26)
    wide[[5, 60], :] = np.random.default_rng(27).integers(1, 9, (2, 700))
    wide[90, ::2] = 3
    return {
        "dense": random_matrix(25, 10, 0.9, 9, 23),
        "sparse": random_matrix(60, 14, 0.08, 50, 24),
        "long tail": random_matrix(35, 7, 0.5, 3000000, 25),
        "column with one category": one_category,
        "all-zero rows": zero_rows,
        "single row": np.array([[3, 1, 4, 1, 5]]),
        "single column": np.array([[3], [0], [4], [1]]),
        "wide with dense rows": wide,
    }


SHAPES = shapes()


def grid_forms(m):
    """(name, counts, labels the program gets) for every form of a grid."""
    strided = np.zeros((m.shape[0], 2 * m.shape[1]), dtype=np.uint32)
    strided[:, ::2] = m
    units = ["unit %d" % k for k in range(m.shape[1])]
    frame = pd.DataFrame(m, index=["c%d" % i for i in range(m.shape[0])], columns=units)
    return [
        ("int64", m, None),
        ("float64 Fortran order", np.asfortranarray(m.astype(np.float64)), None),
        ("uint32 strided", strided[:, ::2], None),
        ("int32 csr", sp.csr_matrix(m.astype(np.int32)), None),
        ("float64 csc", sp.csc_matrix(m.astype(np.float64)), None),
        ("coo array", sp.coo_array(m), None),
        ("csc with unsorted indices", unsorted_csc(m), None),
        ("DataFrame", frame, units),
        ("sparse DataFrame", frame.astype(pd.SparseDtype(np.int64, 0)), units),
    ]


def unsorted_csc(m):
    csc = sp.csc_matrix(m)
    for k in range(csc.shape[1]):  # each column's entries reversed
        a, b = csc.indptr[k], csc.indptr[k + 1]
        csc.indices[a:b] = csc.indices[a:b][::-1].copy()
        csc.data[a:b] = csc.data[a:b][::-1].copy()
    csc.has_sorted_indices = False
    return csc


def triples_of(m, seed):
    """The counts as triples in random order: unit keys numbers (ordered by
    value), category keys names (in order of appearance), some counts split
    in two, and a 0 count for every all-zero category."""
    rng = np.random.default_rng(seed)
    rows, cols, counts = [], [], []
    unit_keys = rng.permutation(m.shape[1]) * 7 + 3
    for i in range(m.shape[0]):
        nz = np.flatnonzero(m[i])
        if nz.size == 0:
            rows.append("c%d" % i), cols.append(unit_keys[0]), counts.append(0)
        for k in nz:
            v = int(m[i, k])
            if v > 1 and rng.random() < 0.3:
                rows += ["c%d" % i] * 2
                cols += [unit_keys[k]] * 2
                counts += [v // 2, v - v // 2]
            else:
                rows.append("c%d" % i), cols.append(unit_keys[k]), counts.append(v)
    order = rng.permutation(len(rows))
    first_rows = ["c%d" % i for i in range(m.shape[0])]
    # Every category appears first in order, as the grid's rows: then the
    # program's order of the categories is that of the grid.
    rows = first_rows + [rows[t] for t in order]
    cols = [unit_keys[0]] * m.shape[0] + [cols[t] for t in order]
    counts = [0] * m.shape[0] + [counts[t] for t in order]
    return rows, np.array(cols, dtype=np.int64), np.array(counts, dtype=np.int64)


def similarity_of(n, seed):
    rng = np.random.default_rng(seed)
    s = np.where(rng.random((n, n)) < 0.4, rng.integers(0, 1001, (n, n)) / 1000.0, 0.0)
    s = np.triu(s, 1)
    s = s + s.T
    np.fill_diagonal(s, 1.0)
    return s


OPTIONS = {
    "twelve": {},
    "extra measures": {"alpha": 0.5, "beta": 2.0, "q": [0, 0.5, 1, 2, math.inf]},
}


@pytest.mark.parametrize("options", OPTIONS.values(), ids=OPTIONS.keys())
@pytest.mark.parametrize("shape", SHAPES.keys())
def test_every_form_gives_the_programs_bytes(program, tmp_path, shape, options):
    m = SHAPES[shape]
    expected = {}
    for name, counts, labels in grid_forms(m):
        key = tuple(labels or ())
        if key not in expected:
            expected[key] = run_program(program, tmp_path, grid=m, labels=labels, **options)
        for threads in (1, 2):
            got = format_csv(plurimet.measures(counts, threads=threads, **options))
            assert got == expected[key], "%s, %s, %d threads" % (shape, name, threads)

    rows, cols, counts = triples_of(m, 5)
    want = run_program(program, tmp_path, triples=(rows, cols, counts), **options)
    assert format_csv(plurimet.measures_triples(rows, cols, counts, **options)) == want, shape
    frame = pd.DataFrame({"journal": rows, "citing": cols, "n": counts})
    assert format_csv(plurimet.measures_triples(frame, **options)) == want, shape


@pytest.mark.parametrize("shape", ["dense", "sparse", "all-zero rows", "wide with dense rows"])
def test_a_users_matrix_gives_the_programs_bytes(program, tmp_path, shape):
    m = SHAPES[shape]
    n = m.shape[0]
    options = {"alpha": 2.0, "q": [0, 1, 3, math.inf]}
    # The matrix names more categories than the counts, in another order.
    names = ["c%d" % i for i in range(n + 3)]
    order = np.random.default_rng(8).permutation(n + 3)
    s = similarity_of(n + 3, 9)[np.ix_(order, order)]
    names = [names[i] for i in order]
    frame = pd.DataFrame(s, index=names, columns=names)
    counts = pd.DataFrame(m, index=["c%d" % i for i in range(n)])
    want = run_program(program, tmp_path, grid=m, matrix_text=square_text(names, s),
                       row_names=list(counts.index), **options)
    assert format_csv(plurimet.measures(counts, similarity=frame, labels=["v%d" % (k + 1) for k in range(m.shape[1])],
                                        **options)) == want
    # The same as distances.
    want = run_program(program, tmp_path, grid=m, matrix_text=square_text(names, 1.0 - s), distance=True,
                       row_names=list(counts.index), **options)
    got = plurimet.measures(m, categories=counts.index, distance=pd.DataFrame(1.0 - s, index=names, columns=names),
                            **options)
    assert format_csv(got) == want

    # By position: a plain array, or a sparse matrix listing each pair once.
    s = similarity_of(n, 10)
    want = run_program(program, tmp_path, grid=m, matrix_text=square_text(["c%d" % i for i in range(n)], s),
                       **options)
    assert format_csv(plurimet.measures(m, similarity=s, **options)) == want
    assert format_csv(plurimet.measures(sp.csr_matrix(m), similarity=sp.triu(sp.csr_matrix(s)), **options)) == want
    assert format_csv(plurimet.measures(m, similarity=sp.csr_matrix(s), **options)) == want

    # Triples name their categories: matched with the matrix by name.
    rows, cols, tcounts = triples_of(m, 6)
    want = run_program(program, tmp_path, triples=(rows, cols, tcounts),
                       matrix_text=square_text(list(frame.index), frame.to_numpy()), **options)
    assert format_csv(plurimet.measures_triples(rows, cols, tcounts, similarity=frame, **options)) == want


KEY_KINDS = {
    "negative numbers (order of appearance)": [7, -2, 30, 7, 5, -2],
    "numbers as text, leading zeros": ["10", "9", "010", "9", "2", "10"],
    "names": ["b", "a", "c", "b", "a", "c"],
    "small unsigned numbers": np.array([3, 1, 2, 3, 1, 2], dtype=np.uint8),
}


@pytest.mark.parametrize("kind", KEY_KINDS.keys())
def test_units_come_in_the_programs_order_of_keys(program, tmp_path, kind):
    cols = KEY_KINDS[kind]
    rows = ["r1", "r2", "r1", "r3", "r2", "r3"]
    counts = [4, 1, 2, 5, 3, 1]
    want = run_program(program, tmp_path, triples=(rows, cols, counts))
    assert format_csv(plurimet.measures_triples(rows, cols, counts)) == want
    # Keys as categories: the rows take the same order.
    want = run_program(program, tmp_path, triples=(cols, rows, counts))
    assert format_csv(plurimet.measures_triples(cols, rows, counts)) == want
