"""Diversity measures of every unit of a matrix of counts, computed by the
plurimet engine.

The counts are categories x units: a row per category (a species, a cited
journal, a field), a column per unit (a site, a citing journal, a paper).
For every unit the engine computes the twelve measures of ``plurimet -c``,
DIV_STAR, DIV, TRUE, RAO, SIMPSON, SHANNON, VARIETY, DISPAR, GINI, N_GINI,
SUM and NSUB, and on request the generalised Rao-Stirling diversity
(``alpha``, ``beta``), the similarity-sensitive diversities and the Hill
numbers of given orders (``q``). The values are the program's own doubles.

    plurimet.measures(counts, ...)           NumPy array, SciPy sparse matrix
                                             or array, pandas DataFrame
    plurimet.measures_triples(rows, cols, counts, ...)
                                             the triples form

See ``help(plurimet.measures)`` and docs/python.md.
"""

import math
import numbers
import sys
import warnings

import numpy as np

from . import _plurimet as _engine

try:
    import pandas as _pd
except ImportError:  # the results are then a NumPy structured array
    _pd = None

try:
    import scipy.sparse as _sparse
except ImportError:
    _sparse = None

__all__ = ["measures", "measures_triples", "MEASURES"]

#: The twelve measures, in the order of the program's result columns.
MEASURES = tuple(_engine.measure_names())

_FLOAT_MEASURES = MEASURES[:10]


def measures(counts, *, labels=None, categories=None, similarity=None, distance=None,
             alpha=None, beta=None, q=None, threads=0, progress=False, route="auto"):
    """The diversity measures of every unit (column) of a matrix of counts.

    Parameters
    ----------
    counts : 2-D array-like, SciPy sparse matrix or array, or pandas DataFrame
        Categories x units: one row per category, one column per unit. The
        counts are whole numbers from 0 to 4294967295: any integer type, or
        floats holding whole numbers. A DataFrame gives the units' labels
        (its columns) and the categories' names (its index). A C-contiguous
        or Fortran-ordered array, a CSR or CSC matrix with sorted indices,
        of any of these types, is read where it lies, without a copy.
    labels : sequence, optional
        The units' labels, one per column: the index of the result. Default:
        the DataFrame's columns, else v1, v2, ... as the program names them.
    categories : sequence, optional
        The categories' names, one per row (default: the DataFrame's index).
        They match the categories with a named similarity matrix.
    similarity, distance : square array, sparse matrix or DataFrame, optional
        The similarities s_ij (or distances d_ij = 1 - s_ij) between the
        categories, from 0 to 1, symmetric, with similarity 1 (distance 0) on
        the diagonal; they replace the cosines of the rows of counts in RAO,
        TRUE, DISPAR, DIV, DIV_STAR and the extra measures. A DataFrame is
        matched with the categories by name when the counts name theirs (it
        may hold more categories than the counts); otherwise row i of the
        counts is category i of the matrix. A sparse similarity matrix lists
        the pairs above 0, one way or both ways, and leaves out the diagonal
        or holds 1 there.
    alpha, beta : float, optional
        Add the column RAO_A<alpha>_B<beta>, the generalised Rao-Stirling
        diversity: the sum over ordered pairs i != j of d_ij^alpha (p_i
        p_j)^beta. alpha >= 0, beta > 0; either alone takes 1 for the other.
    q : float or sequence of floats, optional
        Orders (0 or more, or math.inf): add the columns DZ_<q>, the
        similarity-sensitive diversity of order q (Leinster and Cobbold), and
        HILL_<q>, the Hill number of order q.
    threads : int
        Threads of the computation; 0 (the default) for every core.
    progress : bool or callable
        True shows a progress bar (tqdm; a widget in a notebook) for calls
        that run longer than two seconds, when standard error is a terminal or
        the call runs in a notebook. A callable is called now and then with
        (phase, done, total), phase "reading" or "computing", from the calling
        thread; an exception it raises stops the computation.
    route : "auto", "rows" or "categories"
        How the engine computes the measures of the cosines: by the products
        of the units' rows ("rows"), by the exact Gram matrix of the
        categories ("categories", the route of ``plurimet.dask``), or the
        cheaper for the data ("auto", the default, as the program chooses).
        The routes agree to rounding; for the same bits as ``plurimet.dask``
        give "categories". Ignored with a similarity matrix.

    Returns
    -------
    pandas.DataFrame
        Indexed by the units' labels (index name LABEL), with the columns
        DIV_STAR, DIV, TRUE, RAO, SIMPSON, SHANNON, VARIETY, DISPAR, GINI,
        N_GINI (floats), SUM, NSUB (unsigned integers), VERTEXNR (the unit's
        column number from 1), then the extra columns. Without pandas, a NumPy
        structured array with the field LABEL first.

    Raises
    ------
    ValueError
        On counts that are not whole numbers from 0 (naming the category and
        the unit), a unit whose counts are all 0 (naming it), an empty matrix,
        names or shapes that do not match, or a faulty similarity matrix.
    TypeError
        On counts or options of a type that cannot be read.
    KeyboardInterrupt
        Ctrl+C stops the computation at its next block of work.

    The computation releases the interpreter's lock. Logarithms are natural;
    Rao's quadratic entropy sums over ordered pairs (i, j) and (j, i). The
    caller's arrays are never changed.
    """
    options = _options(alpha, beta, q, threads, route)
    unit_labels, category_labels = None, None
    if _pd is not None and isinstance(counts, _pd.DataFrame):
        unit_labels = counts.columns
        category_labels = counts.index
        counts = _frame_counts(counts)
    elif _sparse is not None and _sparse.issparse(counts):
        pass
    else:
        counts = _dense_counts(counts)
    if len(getattr(counts, "shape", ())) != 2:
        raise ValueError("the counts must be two-dimensional: categories x units")
    rows, units = counts.shape
    if labels is not None:
        unit_labels = _sequence(labels, units, "labels", "units (columns)")
    if categories is not None:
        category_labels = _sequence(categories, rows, "categories", "categories (rows)")
    named_units = unit_labels is not None
    if unit_labels is None:
        unit_labels = ["v%d" % (k + 1) for k in range(units)]
    if rows == 0 or units == 0:
        raise ValueError("the counts are empty: %d categor%s x %d unit%s" %
                         (rows, "y" if rows == 1 else "ies", units, "" if units == 1 else "s"))
    _set_matrix(options, similarity, distance, category_labels, rows)

    def place(first, second):
        names = []
        if category_labels is not None:
            names.append("category %r" % (category_labels[first],))
        if named_units:
            names.append("unit %r" % (unit_labels[second],))
        return "counts[%d, %d]%s" % (first, second, " (%s)" % ", ".join(names) if names else "")

    with _Reporter(progress) as report:
        try:
            if _sparse is not None and _sparse.issparse(counts):
                out = _run_sparse(counts, options, report)
            else:
                out = _engine.measures_dense(counts, options, report)
        except _engine.CountFault as fault:
            what, first, second = fault.args
            raise ValueError("%s: %s" % (place(first, second), what)) from None
        except _engine.EngineFault as fault:
            raise ValueError(_engine_message(fault, unit_labels)) from None
    return _results(out, unit_labels)


def measures_triples(rows, cols=None, counts=None, *, similarity=None, distance=None,
                     alpha=None, beta=None, q=None, threads=0, progress=False, route="auto"):
    """The diversity measures of every unit, from the counts as triples.

    ``measures_triples(rows, cols, counts)`` takes three sequences of the
    same length: a category's key, a unit's key and a count, one triple per
    position, as the program's triples input (``plurimet -t``) holds them in
    lines ``row,column,count``; ``measures_triples(frame)`` takes a DataFrame
    of three columns (category, unit, count). The keys are any values (names,
    numbers); the counts of a pair of keys given more than once add up, and a
    triple with count 0 only makes its category and unit known.

    The units are ordered as the program orders them: by value when every
    unit key is a whole number 0 or more, else in the order of their first
    appearance; the categories likewise. The result's index holds the unit
    keys as given. The category keys, as text, match the categories with a
    similarity DataFrame's names.

    The other parameters, the result and the errors are those of
    ``measures`` (see ``help(plurimet.measures)``).
    """
    if cols is None and counts is None:
        if _pd is None or not isinstance(rows, _pd.DataFrame) or rows.shape[1] != 3:
            raise TypeError("measures_triples takes rows, cols and counts, or a DataFrame of three columns")
        frame = rows
        rows, cols, counts = (frame.iloc[:, i].to_numpy() for i in range(3))
    elif cols is None or counts is None:
        raise TypeError("measures_triples takes rows, cols and counts, or a DataFrame of three columns")
    options = _options(alpha, beta, q, threads, route)
    counts = _dense_counts(counts, ndim=1)
    row_keys_in, col_keys_in = np.asarray(rows), np.asarray(cols)
    if row_keys_in.ndim != 1 or col_keys_in.ndim != 1:
        raise ValueError("rows, cols and counts must be one-dimensional")
    if not (len(row_keys_in) == len(col_keys_in) == len(counts)):
        raise ValueError("rows, cols and counts have different lengths: %d, %d and %d" %
                         (len(row_keys_in), len(col_keys_in), len(counts)))
    if len(counts) == 0:
        raise ValueError("the counts are empty: no triples")
    row_ids, row_order, row_keys = _key_positions(row_keys_in, "rows")
    col_ids, col_order, col_keys = _key_positions(col_keys_in, "cols")
    _set_matrix(options, similarity, distance, row_keys, len(row_keys))

    with _Reporter(progress) as report:
        try:
            out = _engine.measures_triples(row_ids, col_ids, row_order, col_order, counts, len(row_keys),
                                           len(col_keys), options, report)
        except _engine.CountFault as fault:
            what, first, second = fault.args
            if "add up" in what:
                place = "triples of row %r and column %r" % (row_keys[first], col_keys[second])
            else:
                place = "triple %d (row %r, column %r)" % (first, row_keys_in[first], col_keys_in[first])
            raise ValueError("%s: %s" % (place, what)) from None
        except _engine.EngineFault as fault:
            raise ValueError(_engine_message(fault, col_keys)) from None
    return _results(out, col_keys)


# --- the options ------------------------------------------------------------

def _number(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number, not %r" % (name, value))
    return float(value)


_ROUTES = ("auto", "rows", "categories")


def _options(alpha, beta, q, threads, route="auto"):
    if route not in _ROUTES:
        raise ValueError("route must be one of %s, not %r" % (", ".join(_ROUTES), route))
    options = {"alpha": None, "beta": None, "orders": [], "matrix": None, "route": route}
    if alpha is not None:
        a = _number(alpha, "alpha")
        if not math.isfinite(a) or a < 0:
            raise ValueError("alpha must be a number 0 or more, not %r" % (alpha,))
        options["alpha"] = a
    if beta is not None:
        b = _number(beta, "beta")
        if not math.isfinite(b) or b <= 0:
            raise ValueError("beta must be a number above 0, not %r" % (beta,))
        options["beta"] = b
    if q is not None:
        orders = [q] if isinstance(q, (numbers.Real, str)) else list(q)
        for order in orders:
            value = math.inf if isinstance(order, str) and order.lower() == "inf" else _number(order, "q")
            if math.isnan(value) or value < 0:
                raise ValueError("the orders q must be 0 or more or inf, not %r" % (order,))
            if value in options["orders"]:
                raise ValueError("the order %r is given twice" % (order,))
            options["orders"].append(value)
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or not 0 <= threads <= 1024:
        raise ValueError("threads must be a whole number from 0 (every core) to 1024, not %r" % (threads,))
    options["threads"] = int(threads)
    return options


# --- the counts -------------------------------------------------------------

def _readable(array, what):
    """The array itself when the engine reads its type, else a converted copy."""
    kind = array.dtype.kind
    if kind == "f" and array.dtype.itemsize == 2:
        array = array.astype(np.float32)
    elif kind == "O":
        try:
            array = array.astype(np.float64)
        except (TypeError, ValueError):
            raise TypeError("%s of type %s cannot be read: counts are integers, or floats holding whole numbers"
                            % (what, array.dtype)) from None
    if array.dtype.kind not in "biuf":
        raise TypeError("%s of type %s cannot be read: counts are integers, or floats holding whole numbers"
                        % (what, array.dtype))
    if not array.dtype.isnative or not array.flags.aligned:
        array = array.astype(array.dtype.newbyteorder("="))
    return array


def _dense_counts(counts, ndim=2):
    array = np.asarray(counts)
    if array.ndim != ndim:
        raise ValueError("the counts must be %s, not of shape %r" %
                         ("two-dimensional: categories x units" if ndim == 2 else "one-dimensional", array.shape))
    array = _readable(array, "counts")
    if ndim == 1 and not array.flags.c_contiguous:
        array = np.ascontiguousarray(array)
    return array


def _frame_counts(frame):
    if len(frame.columns) and all(isinstance(t, _pd.SparseDtype) for t in frame.dtypes):
        return frame.sparse.to_coo().tocsc()
    return _dense_counts(frame.to_numpy())


def _run_sparse(matrix, options, report):
    rows, units = matrix.shape
    if matrix.format not in ("csr", "csc"):
        matrix = matrix.tocsc()  # a copy, in the engine's order of reading
    if not matrix.has_canonical_format:
        matrix = matrix.copy()
        matrix.sum_duplicates()
    data = _readable(matrix.data, "counts")
    return _engine.measures_compressed(matrix.indptr, matrix.indices, data, rows, units,
                                       matrix.format == "csc", options, report)


def _sequence(values, n, name, what):
    values = list(values)
    if len(values) != n:
        raise ValueError("%s has %d entries; the counts have %d %s" % (name, len(values), n, what))
    return values


def _engine_message(fault, unit_labels):
    what, unit = fault.args
    if unit < 0:
        return what
    return "unit %r (column %d of the counts): %s" % (unit_labels[unit], unit + 1, what)


def _whole_number_key(key):
    if isinstance(key, (bool, np.bool_)):
        return None
    if isinstance(key, (numbers.Integral, np.integer)):
        return (int(key), str(int(key))) if key >= 0 else None
    if isinstance(key, str) and key.isascii() and key.isdigit():
        return (int(key), key)
    return None


def _key_positions(keys, name):
    """What the engine needs to place every key: (keys as int64, their
    distinct values in the program's order) for integer keys, which the
    engine looks up itself, else (every key's position as int32, None); and
    the distinct keys in the program's order."""
    if keys.dtype.kind == "i" or (keys.dtype.kind == "u" and keys.dtype.itemsize < 8):
        keys = np.ascontiguousarray(keys, dtype=np.int64)
        order = _engine.key_order(keys)
        return keys, order, list(order)
    ids, uniques = _positions(keys, name)
    return ids, None, uniques


def _positions(keys, name):
    """Every key's position in the program's order (int32: the engine counts
    its rows and columns in 32 bits), and the keys in that order."""
    if _pd is not None:
        ids, uniques = _pd.factorize(keys, sort=False)
        if (ids < 0).any():
            t = int(np.argmax(ids < 0))
            raise ValueError("%s[%d]: the key is missing (None or NaN)" % (name, t))
        uniques = np.asarray(uniques)
        if uniques.dtype.kind in "iu":
            # Integer keys: in order of value when none is negative (as
            # their text in the program), else of first appearance.
            if uniques.size and uniques.min() < 0:
                return np.ascontiguousarray(ids, dtype=np.int32), list(uniques)
            order = np.argsort(uniques, kind="stable")
            position = np.empty(len(uniques), dtype=np.int32)
            position[order] = np.arange(len(uniques))
            return np.ascontiguousarray(position[ids]), list(uniques[order])
        uniques = list(uniques.astype(object))
    else:
        _, first, inverse = np.unique(keys, return_index=True, return_inverse=True)
        order = np.argsort(first, kind="stable")
        rank = np.empty_like(order)
        rank[order] = np.arange(order.size)
        ids = rank[inverse]
        uniques = list(keys[first[order]])
    numbers_ = [_whole_number_key(k) for k in uniques]
    if all(n is not None for n in numbers_):
        order = sorted(range(len(uniques)), key=lambda i: numbers_[i])
        position = np.empty(len(uniques), dtype=np.int32)
        position[order] = np.arange(len(uniques))
        ids = position[ids]
        uniques = [uniques[i] for i in order]
    return np.ascontiguousarray(ids, dtype=np.int32), uniques


# --- the similarity matrix --------------------------------------------------

def _set_matrix(options, similarity, distance, category_labels, rows):
    if similarity is not None and distance is not None:
        raise ValueError("give similarity or distance, not both")
    matrix = similarity if similarity is not None else distance
    if matrix is None:
        return
    is_distance = distance is not None
    what = "distance" if is_distance else "similarity"
    names = None
    if _pd is not None and isinstance(matrix, _pd.DataFrame):
        if len(matrix.index) != len(matrix.columns) or set(matrix.index) != set(matrix.columns):
            raise ValueError("the %s DataFrame must name the same categories in its index and its columns" % what)
        if not matrix.index.is_unique:
            raise ValueError("the %s DataFrame names a category twice" % what)
        names = list(matrix.index)
        matrix = matrix.loc[:, matrix.index].to_numpy(dtype=np.float64)
    shape = getattr(matrix, "shape", None)
    if _sparse is None or not _sparse.issparse(matrix):
        matrix = np.asarray(matrix, dtype=np.float64)
        shape = matrix.shape
    if len(shape) != 2 or shape[0] != shape[1]:
        raise ValueError("the %s matrix must be square, not of shape %r" % (what, shape))
    size = shape[0]
    text_names = [str(n) for n in names] if names is not None else None
    counts_names = None
    if names is not None and category_labels is not None:
        counts_names = [str(n) for n in category_labels]
        known = set(text_names)
        for n in counts_names:
            if n not in known:
                raise ValueError("category %r of the counts is not in the %s matrix" % (n, what))
        if len(set(counts_names)) != len(counts_names):
            raise ValueError("the counts name a category twice; a %s matrix is matched to them by name" % what)
    elif size != rows:
        raise ValueError("the %s matrix has %d categories, but the counts have %d (rows); without names on both "
                         "sides they are matched by position" % (what, size, rows))
    try:
        if _sparse is not None and _sparse.issparse(matrix):
            if is_distance:
                # Unlisted entries of a sparse matrix are 0: here, distance 0.
                first, second, value = _engine.similarities_dense(matrix.toarray(), True)
            else:
                coo = matrix.tocoo()
                if not coo.has_canonical_format:
                    coo = coo.copy()
                    coo.sum_duplicates()
                first, second, value = _engine.similarities_sparse(
                    np.ascontiguousarray(coo.row, dtype=np.int64), np.ascontiguousarray(coo.col, dtype=np.int64),
                    np.ascontiguousarray(coo.data, dtype=np.float64), size)
        else:
            first, second, value = _engine.similarities_dense(matrix, is_distance)
    except _engine.CountFault as fault:
        text, i, j = fault.args
        label = (lambda k: repr(names[k])) if names is not None else str
        raise ValueError("%s[%s, %s]: %s" % (what, label(i), label(j), text)) from None
    if counts_names is not None:
        # The matrix's pairs of the counts' categories, at the counts' places.
        position = {n: i for i, n in enumerate(text_names)}
        place = np.full(size, -1, dtype=np.int64)
        place[[position[n] for n in counts_names]] = np.arange(rows)
        first, second = place[first], place[second]
        kept = (first >= 0) & (second >= 0)
        first, second, value = first[kept], second[kept], value[kept]
        text_names = counts_names
    elif text_names is None:
        # By position: the names only show in messages, and must differ.
        labels = [str(n) for n in category_labels] if category_labels is not None else []
        text_names = labels if len(set(labels)) == rows else [str(i + 1) for i in range(rows)]
    options["matrix"] = (text_names, np.ascontiguousarray(first, dtype=np.uint32),
                         np.ascontiguousarray(second, dtype=np.uint32), np.ascontiguousarray(value, dtype=np.float64),
                         is_distance)


# --- progress -----------------------------------------------------------------

def _interactive():
    """True in a terminal (standard error) or a notebook."""
    try:
        if sys.stderr is not None and sys.stderr.isatty():
            return True
    except (AttributeError, ValueError):
        pass
    shell = sys.modules.get("IPython")
    if shell is not None and "ipykernel" in sys.modules:
        ip = shell.get_ipython() if hasattr(shell, "get_ipython") else None
        return ip is not None and type(ip).__name__ == "ZMQInteractiveShell"
    return False


class _Reporter:
    """The progress callback handed to the engine: the caller's callable, a
    tqdm bar, or None."""

    def __init__(self, progress):
        self.callback = None
        self.bar = None
        self.phase = None
        if callable(progress):
            self.callback = progress
        elif progress is True and _interactive():
            try:
                from tqdm.auto import tqdm
            except ImportError:
                warnings.warn("progress=True needs tqdm (Debian: python3-tqdm); no progress is shown")
                return
            self._tqdm = tqdm
            self.callback = self._show
        elif progress not in (False, None, True):
            raise TypeError("progress must be True, False or a callable (phase, done, total)")

    def _show(self, phase, done, total):
        if self.bar is None:
            self.bar = self._tqdm(total=total, desc="plurimet: " + phase, delay=2, leave=False)
        if phase != self.phase:
            self.phase = phase
            self.bar.reset(total=total)
            self.bar.set_description("plurimet: " + phase, refresh=False)
        self.bar.update(done - self.bar.n)

    def __enter__(self):
        return self.callback

    def __exit__(self, *exc):
        if self.bar is not None:
            self.bar.close()
        return False


# --- the results --------------------------------------------------------------

def _results(out, labels):
    values, sums, nsub, extra_names, extra = out
    n = len(sums)
    columns = [(name, values[:, i]) for i, name in enumerate(_FLOAT_MEASURES)]
    columns += [("SUM", sums), ("NSUB", nsub), ("VERTEXNR", np.arange(1, n + 1, dtype=np.int64))]
    columns += [(name, extra[:, i]) for i, name in enumerate(extra_names)]
    if _pd is not None:
        index = labels.copy() if isinstance(labels, _pd.Index) else _pd.Index(list(labels))
        index.name = "LABEL"
        return _pd.DataFrame(dict(columns), index=index)
    label_array = np.empty(n, dtype=object)
    label_array[:] = list(labels)
    dtype = [("LABEL", object)] + [(name, column.dtype) for name, column in columns]
    result = np.empty(n, dtype=dtype)
    result["LABEL"] = label_array
    for name, column in columns:
        result[name] = column
    return result
