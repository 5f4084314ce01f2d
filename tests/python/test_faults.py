"""Bad input raises a clear ValueError or TypeError, naming the place of the
fault, and leaves the caller's data as it was; Ctrl+C stops a long call and
the interpreter goes on."""
import math
import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp

import plurimet

GOOD = np.array([[1, 0, 2], [3, 4, 0], [0, 5, 6]])
SIM = np.array([[1.0, 0.5, 0.0], [0.5, 1.0, 0.25], [0.0, 0.25, 1.0]])


def with_cell(dtype, value, at=(1, 2)):
    m = GOOD.astype(dtype)
    m[at] = value
    return m


def frame(m):
    return pd.DataFrame(m, index=["a", "b", "c"], columns=["x", "y", "z"])


FAULTS = [
    ("negative int", lambda: with_cell(np.int64, -3), {}, r"counts\[1, 2\]: negative count -3: counts must be 0 or more"),
    ("negative in a DataFrame", lambda: frame(with_cell(np.int32, -1)), {},
     r"counts\[1, 2\] \(category 'b', unit 'z'\): negative count -1"),
    ("non-whole float", lambda: with_cell(np.float64, 2.5), {}, r"value 2.5 is not a whole number"),
    ("NaN", lambda: with_cell(np.float32, np.nan), {}, r"counts\[1, 2\]: NaN is not a count"),
    ("infinity", lambda: with_cell(np.float64, np.inf), {}, r"value inf is not a whole number"),
    ("too large", lambda: with_cell(np.uint64, 2 ** 32), {}, r"count 4294967296 is larger than the largest"),
    ("negative in a csc matrix", lambda: sp.csc_matrix(with_cell(np.int16, -7)), {},
     r"counts\[1, 2\]: negative count -7"),
    ("non-whole in a csr matrix", lambda: sp.csr_matrix(with_cell(np.float64, 0.5)), {}, r"value 0.5 is not a whole"),
    ("all-zero unit", lambda: with_cell(np.int64, 0, (slice(None), 1)), {},
     r"unit 'v2' \(column 2 of the counts\): the column's counts sum to 0"),
    ("all-zero unit of a DataFrame", lambda: frame(with_cell(np.int64, 0, (slice(None), 0))), {},
     r"unit 'x' \(column 1 of the counts\): the column's counts sum to 0"),
    ("no categories", lambda: np.zeros((0, 3), dtype=np.int64), {}, r"the counts are empty: 0 categories x 3 units"),
    ("no units", lambda: np.zeros((3, 0), dtype=np.int64), {}, r"the counts are empty: 3 categories x 0 units"),
    ("one-dimensional", lambda: np.array([1, 2, 3]), {}, r"two-dimensional"),
    ("labels of another length", lambda: GOOD.copy(), {"labels": ["a", "b"]}, r"labels has 2 entries; .* 3 units"),
    ("matrix of another size", lambda: GOOD.copy(), {"similarity": np.eye(4)}, r"the similarity matrix has 4 categ"),
    ("matrix not symmetric", lambda: GOOD.copy(), {"similarity": SIM + np.triu(np.full((3, 3), 0.1), 1)},
     r"similarity\[1, 0\]: the matrix is not symmetric"),
    ("matrix diagonal", lambda: GOOD.copy(), {"distance": np.ones((3, 3))}, r"distance\[0, 0\]: the diagonal holds 1"),
    ("matrix outside [0, 1]", lambda: GOOD.copy(), {"similarity": SIM * 2.5},
     r"similarity\[0, 0\]: similarity 2.5 is outside \[0, 1\]"),
    ("category not in the matrix", lambda: frame(GOOD),
     {"similarity": pd.DataFrame(SIM, index=["a", "b", "q"], columns=["a", "b", "q"])},
     r"category 'c' of the counts is not in the similarity matrix"),
    ("sparse matrix not symmetric", lambda: GOOD.copy(), {"similarity": sp.csr_matrix(
        np.array([[1.0, 0.5, 0], [0.4, 1.0, 0], [0, 0, 1.0]]))}, r"similarity\[1, 0\]: the matrix is not symmetric"),
    ("alpha negative", lambda: GOOD.copy(), {"alpha": -1}, r"alpha must be a number 0 or more"),
    ("beta zero", lambda: GOOD.copy(), {"beta": 0}, r"beta must be a number above 0"),
    ("order twice", lambda: GOOD.copy(), {"q": [1, 1.0]}, r"the order 1.0 is given twice"),
    ("threads", lambda: GOOD.copy(), {"threads": -1}, r"threads must be a whole number"),
    ("similarity and distance", lambda: GOOD.copy(), {"similarity": SIM, "distance": SIM}, r"not both"),
]


@pytest.mark.parametrize("make, options, message", [f[1:] for f in FAULTS], ids=[f[0] for f in FAULTS])
def test_bad_input_raises_and_leaves_the_input_unchanged(make, options, message):
    counts = make()
    before = counts.copy()
    option_copies = {k: (v.copy() if hasattr(v, "copy") else v) for k, v in options.items()}
    with pytest.raises(ValueError, match=message):
        plurimet.measures(counts, **options)
    if sp.issparse(counts):
        assert (counts != before).nnz == 0
    elif isinstance(counts, pd.DataFrame):
        pd.testing.assert_frame_equal(counts, before)
    else:
        np.testing.assert_array_equal(counts, before)
    for k, v in options.items():
        if isinstance(v, np.ndarray):
            np.testing.assert_array_equal(v, option_copies[k])


TRIPLE_FAULTS = [
    (["a", "b"], [1, 2], [3, -1], r"triple 1 \(row 'b', column 2\): negative count -1"),
    (["a", "a"], [1, 1], [4000000000, 400000000], r"triples of row 'a' and column 1: .* add up to more than"),
    (["a", None], [1, 2], [1, 1], r"rows\[1\]: the key is missing"),
    (["a", "b"], [1, 2], [1], r"different lengths: 2, 2 and 1"),
    ([], [], [], r"the counts are empty: no triples"),
    (["a", "b"], [1, 2], [1, 0], r"unit 2 \(column 2 of the counts\): the column's counts sum to 0"),
]


@pytest.mark.parametrize("rows, cols, counts, message", TRIPLE_FAULTS)
def test_bad_triples_raise(rows, cols, counts, message):
    counts = np.array(counts, dtype=np.int64)
    before = counts.copy()
    with pytest.raises(ValueError, match=message):
        plurimet.measures_triples(rows, cols, counts)
    np.testing.assert_array_equal(counts, before)


def test_counts_of_no_number_type_raise_a_type_error():
    with pytest.raises(TypeError, match="cannot be read"):
        plurimet.measures(np.array([["a", "b"], ["c", "d"]], dtype=object))
    with pytest.raises(TypeError, match="cannot be read"):
        plurimet.measures(np.ones((2, 2), dtype=np.complex128))


def big_counts():
    rng = np.random.default_rng(3)
    return np.where(rng.random((3000, 2500)) < 0.6, rng.integers(1, 50, (3000, 2500)), 0).astype(np.int32)


def test_ctrl_c_stops_a_long_call_and_the_interpreter_goes_on():
    counts = big_counts()
    seen = []
    tasks_before = len(os.listdir("/proc/self/task"))

    def interrupt_once_computing(phase, done, total):
        seen.append((phase, done, total))
        if phase == "computing" and len([s for s in seen if s[0] == "computing"]) == 1:
            assert done < total  # the call is under way
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        plurimet.measures(counts, progress=interrupt_once_computing)
    assert any(phase == "computing" for phase, _, _ in seen)
    # The engine's threads are gone, and the module works on.
    assert len(os.listdir("/proc/self/task")) == tasks_before
    small = plurimet.measures(GOOD)
    assert list(small["SUM"]) == [4, 9, 8]


def test_an_exception_of_the_progress_callable_stops_the_call():
    class Enough(Exception):
        pass

    def stop(phase, done, total):
        raise Enough()

    with pytest.raises(Enough):
        plurimet.measures(big_counts(), progress=stop)


def test_progress_true_shows_nothing_when_standard_error_is_no_terminal(capfd):
    result = plurimet.measures(GOOD, progress=True)
    assert list(result["NSUB"]) == [2, 2, 2]
    assert capfd.readouterr().err == ""


def test_without_pandas_the_result_is_a_structured_array():
    script = textwrap.dedent("""
        import sys
        sys.modules["pandas"] = None  # import pandas fails
        import numpy as np
        import plurimet
        r = plurimet.measures(np.array([[1, 0, 2], [3, 4, 0], [0, 5, 6]]), q=[2])
        assert isinstance(r, np.ndarray), type(r)
        print(list(r.dtype.names))
        print(list(r["LABEL"]), list(r["SUM"]), repr(r["HILL_2"][0]))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    names, values = done.stdout.splitlines()
    assert names == repr(["LABEL"] + list(plurimet.MEASURES) + ["VERTEXNR", "DZ_2", "HILL_2"])
    with_pandas = plurimet.measures(GOOD, q=[2])
    assert values == "['v1', 'v2', 'v3'] [4, 9, 8] %r" % with_pandas["HILL_2"].iloc[0]


def test_help_shows_the_parameters():
    doc = plurimet.measures.__doc__
    for name in ("counts", "labels", "categories", "similarity", "distance", "alpha", "beta", "q", "threads",
                 "progress", "natural"):
        assert name in doc
    assert "measures_triples(rows, cols, counts)" in plurimet.measures_triples.__doc__
