# Every input form gives the program's bytes: the package's values, printed
# with the program's formats, are byte for byte the csv output of
# `plurimet -c` on the same data written as text, over the engine's table of
# shapes, with and without the extra measures and a user's matrix.

option_sets <- list(
  "twelve" = list(),
  "extra measures" = list(alpha = 0.5, beta = 2, q = c(0, 0.5, 1, 2, Inf))
)

grid_forms <- function(m) {
  named <- m
  dimnames(named) <- list(paste0("c", seq_len(nrow(m)) - 1),
                          paste("unit", seq_len(ncol(m)) - 1))
  storage <- m
  storage.mode(storage) <- "integer"
  list(
    list(name = "double matrix", x = m, labels = NULL),
    list(name = "integer matrix", x = storage, labels = NULL),
    list(name = "dgCMatrix", x = Matrix::Matrix(m, sparse = TRUE, doDiag = FALSE), labels = NULL),
    list(name = "dgTMatrix", x = methods::as(Matrix::Matrix(m, sparse = TRUE, doDiag = FALSE), "TsparseMatrix"),
         labels = NULL),
    list(name = "named matrix", x = named, labels = colnames(named)),
    list(name = "data.frame", x = as.data.frame(named, optional = TRUE), labels = colnames(named)),
    list(name = "named dgCMatrix", x = Matrix::Matrix(named, sparse = TRUE, doDiag = FALSE),
         labels = colnames(named))
  )
}

test_that("every form of counts gives the program's bytes on every shape", {
  skip_if_not_installed("Matrix")
  program_path()
  for (shape in names(shapes())) {
    m <- shapes()[[shape]]
    for (set in names(option_sets)) {
      options <- option_sets[[set]]
      expected <- list()
      for (form in grid_forms(m)) {
        key <- if (is.null(form$labels)) "none" else "named"
        if (is.null(expected[[key]])) {
          expected[[key]] <- do.call(run_program, c(list(grid = m, labels = form$labels), options))
        }
        before <- form$x
        for (threads in c(1L, 2L)) {
          got <- format_csv(do.call(measures, c(list(form$x, threads = threads), options)))
          expect_identical(got, expected[[key]], label = paste(shape, set, form$name, threads, "threads"))
        }
        expect_identical(form$x, before)
      }

      long <- triples_of(m, 5)
      want <- do.call(run_program, c(list(triples = long), options))
      got <- do.call(measures_triples, c(list(long, "journal", "citing", "n"), options))
      expect_identical(format_csv(got), want, label = paste(shape, set, "triples"))
      # The same columns by position, the keys as a factor and as integers.
      long2 <- data.frame(n = long$n, journal = factor(long$journal), citing = as.integer(long$citing))
      got <- do.call(measures_triples, c(list(long2, row = 2, col = 3, count = 1), options))
      expect_identical(format_csv(got), want, label = paste(shape, set, "triples by position"))
    }
  }
})

test_that("a user's matrix gives the program's bytes, by name and by position", {
  skip_if_not_installed("Matrix")
  program_path()
  options <- list(alpha = 2, q = c(0, 1, 3, Inf))
  for (shape in c("dense", "sparse", "all-zero rows", "wide with dense rows")) {
    m <- shapes()[[shape]]
    n <- nrow(m)
    categories <- paste0("c", seq_len(n) - 1)
    # The matrix names more categories than the counts, in another order.
    set.seed(8)
    order <- sample.int(n + 3)
    s <- similarity_of(n + 3, 9)[order, order]
    names <- paste0("c", seq_len(n + 3) - 1)[order]
    dimnames(s) <- list(names, names)
    counts <- m
    rownames(counts) <- categories
    want <- do.call(run_program, c(list(grid = m, matrix_text = square_text(names, s), row_names = categories), options))
    expect_identical(format_csv(do.call(measures, c(list(counts, similarity = s), options))), want, label = shape)
    expect_identical(format_csv(do.call(measures, c(list(Matrix::Matrix(counts, sparse = TRUE),
                                                         similarity = Matrix::Matrix(s, sparse = TRUE)), options))),
                     want, label = paste(shape, "sparse"))
    # The same as distances.
    want <- do.call(run_program, c(list(grid = m, matrix_text = square_text(names, 1 - s), distance = TRUE,
                                        row_names = categories), options))
    expect_identical(format_csv(do.call(measures, c(list(counts, distance = 1 - s), options))), want,
                     label = paste(shape, "distances"))

    # By position: a plain matrix, or a sparse one listing each pair once.
    s <- similarity_of(n, 10)
    want <- do.call(run_program, c(list(grid = m, matrix_text = square_text(categories, s)), options))
    expect_identical(format_csv(do.call(measures, c(list(m, similarity = s), options))), want,
                     label = paste(shape, "by position"))
    upper <- Matrix::triu(Matrix::Matrix(s, sparse = TRUE))
    expect_identical(format_csv(do.call(measures, c(list(Matrix::Matrix(m, sparse = TRUE), similarity = upper),
                                                    options))), want, label = paste(shape, "one way"))
    expect_identical(format_csv(do.call(measures, c(list(m, similarity = Matrix::forceSymmetric(upper)), options))),
                     want, label = paste(shape, "symmetric Matrix"))

    # Long data name their categories: matched with the matrix by name.
    s <- similarity_of(n + 3, 9)[order, order]
    dimnames(s) <- list(names, names)
    long <- triples_of(m, 6)
    want <- do.call(run_program, c(list(triples = long, matrix_text = square_text(names, s)), options))
    expect_identical(format_csv(do.call(measures_triples, c(list(long, similarity = s), options))), want,
                     label = paste(shape, "triples"))
  }
})
