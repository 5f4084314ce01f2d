# The measures of every unit (column) of a matrix of counts, computed by the
# engine's compiled code; this file only checks the arguments, turns R's
# forms of data into the engine's and the results into a data.frame.

measures <- function(x, similarity = NULL, distance = NULL, alpha = NULL,
                     beta = NULL, q = NULL, threads = 0L) {
  measures_impl(x, similarity, distance, alpha, beta, q, threads, sys.call())
}

measures_triples <- function(data, row = 1L, col = 2L, count = 3L,
                             similarity = NULL, distance = NULL, alpha = NULL,
                             beta = NULL, q = NULL, threads = 0L) {
  triples_impl(data, row, col, count, similarity, distance, alpha, beta, q,
               threads, sys.call())
}

# raise_at_poll > 0 sends the process a SIGINT from inside the engine at its
# poll of that number (the tests' way to press Ctrl+C during a call).
measures_impl <- function(x, similarity, distance, alpha, beta, q, threads,
                          call, raise_at_poll = 0L) {
  fail <- function(message) stop(simpleError(message, call))
  options <- checked_options(alpha, beta, q, threads, raise_at_poll, fail)
  counts <- as_counts(x, fail)
  sim <- similarity_pairs(similarity, distance, counts$categories,
                          counts$dim[1L], by_name = TRUE, fail)
  # The engine numbers the units; the message names the one at fault.
  named_fail <- function(message) {
    at <- regmatches(message, regexec("^the counts, unit ([0-9]+): ", message))[[1L]]
    if (length(at) == 2L) {
      k <- as.integer(at[2L])
      message <- paste0("x, unit '", counts$units[k], "' (column ", k, "): ",
                        substring(message, nchar(at[1L]) + 1L))
    }
    fail(similarity_message(message, sim))
  }
  result <- engine_call(named_fail, if (counts$sparse) {
    .Call(plurimet_measures_sparse, counts$p, counts$i, counts$x, counts$dim,
          counts$categories, counts$units, sim, options)
  } else {
    .Call(plurimet_measures_dense, counts$x, counts$dim, counts$categories,
          counts$units, sim, options)
  })
  as_result(result, counts$units)
}

triples_impl <- function(data, row, col, count, similarity, distance, alpha,
                         beta, q, threads, call, raise_at_poll = 0L) {
  fail <- function(message) stop(simpleError(message, call))
  options <- checked_options(alpha, beta, q, threads, raise_at_poll, fail)
  if (!is.list(data)) {
    fail(paste0("data must be a data.frame (or a list) of long data, not ",
                describe_class(data)))
  }
  column <- function(which, role) {
    ok <- length(which) == 1L && !is.na(which) &&
      ((is.character(which) && which %in% names(data)) ||
         (is.numeric(which) && which >= 1 && which <= length(data) &&
            which == round(which)))
    if (!ok) {
      fail(paste0(role, " must name one column of data (a name or a number ",
                  "from 1 to ", length(data), "), not ", deparse1(which)))
    }
    name <- if (is.character(which)) which else names(data)[which]
    if (is.null(name) || is.na(name) || name == "") name <- paste0("[[", which, "]]")
    list(values = data[[which]], name = paste0("data$", name))
  }
  categories <- column(row, "row")
  units <- column(col, "col")
  counts <- column(count, "count")
  lengths <- c(length(categories$values), length(units$values),
               length(counts$values))
  if (any(lengths != lengths[1L])) {
    fail(paste0("the columns of the triples differ in length: ",
                paste(lengths, collapse = ", ")))
  }
  if (lengths[1L] == 0L) fail("the triples are empty: data has no lines")
  category_keys <- as_keys(categories, fail)
  unit_keys <- as_keys(units, fail)
  n <- counts$values
  if (!is.numeric(n) || is.factor(n)) {
    fail(paste0(counts$name, " must hold the counts (numbers), not ",
                describe_class(n)))
  }
  sim <- similarity_pairs(similarity, distance, NULL, NA_integer_,
                          by_name = TRUE, fail, triples = TRUE)
  result <- engine_call(function(message) fail(similarity_message(message, sim)),
                        .Call(plurimet_measures_triples, category_keys,
                                    unit_keys, n, counts$name, sim, options))
  as_result(result, result$units)
}

# Runs the engine; its errors become the calling function's error.
engine_call <- function(fail, expr) {
  tryCatch(expr, error = function(e) fail(conditionMessage(e)))
}

checked_options <- function(alpha, beta, q, threads, raise_at_poll, fail) {
  number <- function(v) is.numeric(v) && length(v) == 1L && !is.na(v)
  if (!is.null(alpha) && !(number(alpha) && is.finite(alpha) && alpha >= 0)) {
    fail(paste0("alpha needs a number 0 or more, not ", deparse1(alpha)))
  }
  if (!is.null(beta) && !(number(beta) && is.finite(beta) && beta > 0)) {
    fail(paste0("beta needs a number above 0, not ", deparse1(beta)))
  }
  if (!is.null(q)) {
    if (!is.numeric(q) || length(q) == 0L || anyNA(q) || any(q < 0)) {
      fail(paste0("q needs orders 0 or more (Inf for infinity), not ",
                  deparse1(q)))
    }
    if (anyDuplicated(q)) {
      fail(paste0("q names the order ", q[anyDuplicated(q)], " twice"))
    }
  }
  if (!(number(threads) && threads >= 0 && threads == round(threads) &&
          threads <= 1024)) {
    fail(paste0("threads needs a whole number from 0 (all cores) to 1024, not ",
                deparse1(threads)))
  }
  list(alpha = if (!is.null(alpha)) as.double(alpha),
       beta = if (!is.null(beta)) as.double(beta),
       q = if (!is.null(q)) as.double(q),
       threads = as.integer(threads),
       raise_at_poll = as.integer(raise_at_poll))
}

describe_class <- function(x) {
  paste0("a ", paste(class(x), collapse = "/"))
}

# The counts as the engine takes them: a dense matrix (categories x units,
# column after column) or the compressed columns of a sparse one.
as_counts <- function(x, fail) {
  categories <- NULL
  units <- NULL
  if (is.data.frame(x)) {
    for (k in seq_along(x)) {
      v <- x[[k]]
      if (!is.numeric(v) || is.factor(v)) {
        fail(paste0("x: column ", k, " ('", names(x)[k], "') is ",
                    describe_class(v), ", not counts"))
      }
    }
    units <- names(x)
    if (.row_names_info(x) > 0L) categories <- row.names(x)
    x <- if (length(x) == 0L) matrix(0L, nrow(x), 0L) else as.matrix(x)
    dimnames(x) <- NULL
  } else if (methods::is(x, "sparseMatrix")) {
    if (!requireNamespace("Matrix", quietly = TRUE)) {
      fail("sparse counts need the package Matrix")
    }
    categories <- rownames(x)
    units <- colnames(x)
    x <- methods::as(methods::as(methods::as(x, "CsparseMatrix"),
                                 "generalMatrix"), "dMatrix")
    methods::validObject(x)
  } else if (is.matrix(x)) {
    if (!is.numeric(x)) {
      fail(paste0("x must hold counts (numbers), not ", typeof(x), " values"))
    }
    categories <- rownames(x)
    units <- colnames(x)
  } else {
    fail(paste0("x must be a matrix, a sparse Matrix or a data.frame of ",
                "counts (categories x units), not ", describe_class(x)))
  }
  dim <- as.integer(dim(x))
  if (is.null(units)) units <- if (dim[2L] > 0L) paste0("v", seq_len(dim[2L])) else character()
  units <- as.character(units)
  if (anyNA(units) || any(units == "")) {
    fail("x: every unit (column) needs a name, or none has one")
  }
  if (anyDuplicated(units)) {
    u <- units[anyDuplicated(units)]
    fail(paste0("x: the unit name '", u, "' is given to columns ",
                paste(which(units == u), collapse = " and "),
                "; the units' names must differ (they name the results' rows)"))
  }
  if (!is.null(categories)) categories <- as.character(categories)
  if (methods::is(x, "sparseMatrix")) {
    list(sparse = TRUE, p = x@p, i = x@i, x = x@x, dim = dim,
         categories = categories, units = units)
  } else {
    list(sparse = FALSE, x = x, dim = dim, categories = categories,
         units = units)
  }
}

# The keys of one column of long data, as the engine's text: whole numbers
# without exponent or decimals (so that the engine orders them by value).
as_keys <- function(column, fail) {
  v <- column$values
  if (anyNA(v)) {
    fail(paste0(column$name, "[", which(is.na(v))[1L], "] is NA: every ",
                "line needs a category and a unit"))
  }
  if (is.factor(v)) return(as.character(v))
  if (is.numeric(v)) {
    whole <- is.finite(v) & v == round(v)
    out <- as.character(v)
    out[whole] <- sprintf("%.0f", v[whole])
    return(out)
  }
  if (is.character(v) || is.logical(v)) return(as.character(v))
  fail(paste0(column$name, " must hold keys (text, numbers or a factor), not ",
              describe_class(v)))
}

# The user's similarities (or distances) as pairs for the engine:
# list(names, i, j, value, distances), positions from 0. With by_name and
# named categories, the matrix is taken in the counts' order of categories.
similarity_pairs <- function(similarity, distance, categories, n_categories,
                             by_name, fail, triples = FALSE) {
  if (is.null(similarity) && is.null(distance)) return(NULL)
  if (!is.null(similarity) && !is.null(distance)) {
    fail("give similarity or distance, not both")
  }
  distances <- !is.null(distance)
  what <- if (distances) "distance" else "similarity"
  m <- if (distances) distance else similarity
  sparse <- methods::is(m, "sparseMatrix")
  if (is.data.frame(m)) m <- as.matrix(m)
  if (!sparse && !(is.matrix(m) && is.numeric(m))) {
    fail(paste0(what, " must be a numeric matrix or a sparse Matrix, not ",
                describe_class(m)))
  }
  if (nrow(m) != ncol(m)) {
    fail(paste0(what, " must be square, not ", nrow(m), " x ", ncol(m)))
  }
  rn <- rownames(m)
  cn <- colnames(m)
  if (!is.null(rn) && !is.null(cn) && !identical(rn, cn)) {
    fail(paste0(what, ": its row names and column names differ; they name ",
                "the same categories in the same order"))
  }
  names <- if (!is.null(rn)) rn else cn
  named <- !is.null(names)
  if (!is.null(names)) {
    if (anyNA(names) || any(names == "")) {
      fail(paste0(what, ": a category has no name"))
    }
    if (anyDuplicated(names)) {
      fail(paste0(what, ": the category '", names[anyDuplicated(names)],
                  "' is named twice"))
    }
  }
  if (triples) {
    if (is.null(names)) {
      fail(paste0(what, " needs row or column names: they match the ",
                  "triples' category keys"))
    }
  } else if (by_name && !is.null(names) && !is.null(categories)) {
    if (anyDuplicated(categories)) {
      twice <- categories[anyDuplicated(categories)]
      fail(paste0("x: the category name '", twice, "' is given to rows ",
                  paste(which(categories == twice), collapse = " and "),
                  "; matched with the ", what, " matrix by name, the ",
                  "categories' names must differ"))
    }
    missing <- setdiff(categories, names)
    if (length(missing) > 0L) {
      fail(paste0("x: category '", missing[1L], "' is not in the ", what,
                  " matrix"))
    }
    keep <- match(categories, names)
    m <- m[keep, keep, drop = FALSE]
    names <- categories
  }
  if (is.null(names)) {
    names <- if (!is.null(categories) && length(categories) == nrow(m) &&
                 !anyDuplicated(categories)) {
      categories
    } else {
      as.character(seq_len(nrow(m)))
    }
  }
  if (sparse) {
    t <- methods::as(methods::as(methods::as(m, "CsparseMatrix"), "dMatrix"),
                     "TsparseMatrix")
    i <- t@i
    j <- t@j
    value <- t@x
  } else {
    listed <- if (distances) m != 1 else m != 0
    listed[is.na(listed)] <- TRUE
    # Both ways of a pair, so that the engine sees a matrix that is not
    # symmetric.
    listed <- listed | t(listed)
    diag(listed) <- TRUE
    at <- which(listed, arr.ind = TRUE)
    i <- at[, 1L] - 1L
    j <- at[, 2L] - 1L
    value <- as.double(m[at])
  }
  # The engine's reader numbers the categories in the order it first meets
  # them: the diagonal comes first, category after category, so that its
  # numbers are the matrix's (a sparse matrix may leave the diagonal out).
  absent <- setdiff(seq_along(names) - 1L, i[i == j])
  i <- c(i, absent)
  j <- c(j, absent)
  value <- c(value, rep(if (distances) 0 else 1, length(absent)))
  first <- order(i != j, i)
  i <- i[first]
  j <- j[first]
  value <- value[first]
  sim <- list(names = as.character(names), i = as.integer(i),
              j = as.integer(j), value = as.double(value),
              distances = distances, what = what, named = named)
  bad <- which(!is.finite(sim$value))
  if (length(bad) > 0L) {
    fail(similarity_message(sprintf("the similarities, line %d: %s is not a number from 0 to 1",
                                     bad[1L], format(sim$value[bad[1L]])), sim))
  }
  sim
}

# The engine reads the pairs as lines of a matrix file: its message names
# the pair by the matrix's row and column in R's terms.
similarity_message <- function(message, sim) {
  if (is.null(sim)) return(message)
  at <- regmatches(message, regexec("^the similarities, line ([0-9]+)(, field [0-9]+)?: ", message))[[1L]]
  if (length(at) < 2L) return(message)
  p <- as.integer(at[2L])
  if (p > length(sim$i)) return(message)
  where <- if (sim$named) {
    sprintf("['%s', '%s']", sim$names[sim$i[p] + 1L], sim$names[sim$j[p] + 1L])
  } else {
    sprintf("[%d, %d]", sim$i[p] + 1L, sim$j[p] + 1L)
  }
  paste0(sim$what, where, ": ", substring(message, nchar(at[1L]) + 1L))
}

# The engine's results as a data.frame: one row per unit, named by the unit.
as_result <- function(result, units) {
  values <- result$values
  out <- vector("list", length(result$columns) + 1L)
  names(out) <- c(result$columns[1:12], "VERTEXNR", result$columns[-(1:12)])
  for (c in seq_along(result$columns)) {
    out[[result$columns[c]]] <- values[, c]
  }
  out[["VERTEXNR"]] <- seq_len(nrow(values))
  out <- as.data.frame(out, optional = TRUE)
  row.names(out) <- units
  out
}
