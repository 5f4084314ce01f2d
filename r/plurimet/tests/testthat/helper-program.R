# The plurimet program run on the same data the package is given, written as
# text, and the package's results written in the program's csv form, so that
# their bytes can be compared. The program's path comes from the environment
# variable PLURIMET_PROGRAM (the project's test script always sets it).

program_path <- function() {
  path <- Sys.getenv("PLURIMET_PROGRAM")
  if (path == "") {
    skip("PLURIMET_PROGRAM is not set: it names the built plurimet program to compare with")
  }
  if (!file.exists(path)) stop("PLURIMET_PROGRAM names no file: ", path)
  path
}

# A value as the program prints it: fixed notation, no sign on a zero.
fixed <- function(v, decimals) {
  text <- sprintf("%.*f", decimals, v)
  negative_zero <- grepl("^-[0.]*$", text)
  text[negative_zero] <- substring(text[negative_zero], 2L)
  text
}

# A result data.frame written as the program's csv output (-c).
format_csv <- function(result) {
  quote <- function(s) paste0('"', gsub('"', '""', s, fixed = TRUE), '"')
  extra <- names(result)[-(1:13)]
  header <- paste(quote(c("LABEL", names(result)[1:13], extra)), collapse = ",")
  fields <- list(quote(row.names(result)), fixed(result[[1]], 9))
  for (c in 2:10) fields <- c(fields, list(fixed(result[[c]], 6)))
  for (c in 11:13) fields <- c(fields, list(sprintf("%.0f", result[[c]])))
  for (c in seq_along(extra)) fields <- c(fields, list(fixed(result[[13 + c]], 9)))
  paste(c(header, do.call(paste, c(fields, sep = ","))), collapse = "\r\n")
}

number_text <- function(v) ifelse(is.infinite(v), "inf", sprintf("%.17g", v))

# Runs `plurimet -c` on a grid (matrix of counts) or on triples (a list of
# category keys, unit keys and counts); returns its csv output as text.
run_program <- function(grid = NULL, triples = NULL, labels = NULL,
                        matrix_text = NULL, distance = FALSE, row_names = NULL,
                        alpha = NULL, beta = NULL, q = NULL) {
  dir <- tempfile("plurimet-run")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.txt")
  output <- file.path(dir, "out.csv")
  args <- c("-c", "-o", output, "-i", input)
  if (!is.null(grid)) {
    writeLines(apply(grid, 1, function(row) paste(sprintf("%.0f", row), collapse = ",")), input)
  } else {
    quote <- function(s) paste0('"', gsub('"', '""', s, fixed = TRUE), '"')
    writeLines(paste(quote(triples[[1]]), quote(triples[[2]]),
                     sprintf("%.0f", triples[[3]]), sep = ","), input)
    args <- c(args, "-t")
  }
  if (!is.null(labels)) {
    writeLines(labels, file.path(dir, "labels.txt"))
    args <- c(args, "-l", file.path(dir, "labels.txt"))
  }
  if (!is.null(matrix_text)) {
    writeLines(matrix_text, file.path(dir, "matrix.csv"))
    args <- c(args, if (distance) "-d" else "-s", file.path(dir, "matrix.csv"))
  }
  if (!is.null(row_names)) {
    writeLines(row_names, file.path(dir, "rows.txt"))
    args <- c(args, "-r", file.path(dir, "rows.txt"))
  }
  if (!is.null(alpha)) args <- c(args, "-a", number_text(alpha))
  if (!is.null(beta)) args <- c(args, "-b", number_text(beta))
  if (!is.null(q)) args <- c(args, "-q", paste(number_text(q), collapse = ","))
  status <- system2(program_path(), shQuote(args), stdout = TRUE, stderr = TRUE)
  if (!is.null(attr(status, "status"))) {
    stop("plurimet failed: ", paste(status, collapse = "\n"))
  }
  paste(readLines(output, warn = FALSE), collapse = "\r\n")
}

# A square matrix file: the corner, the names, then a row per name.
square_text <- function(names, m) {
  quote <- function(s) paste0('"', gsub('"', '""', s, fixed = TRUE), '"')
  c(paste0(",", paste(quote(names), collapse = ",")),
    vapply(seq_along(names), function(i) {
      paste(c(quote(names[i]), sprintf("%.17g", m[i, ])), collapse = ",")
    }, ""))
}

random_matrix <- function(rows, cols, density, largest, seed) {
  set.seed(seed)
  m <- matrix(0, rows, cols)
  on <- runif(rows * cols) < density
  m[on] <- sample.int(largest, sum(on), replace = TRUE)
  for (k in seq_len(cols)) {
    if (sum(m[, k]) == 0) m[1 + (k * 7) %% rows, k] <- 1 + k %% 5
  }
  m
}

# The engine's table of shapes: where its kernels and routes differ.
shapes <- function() {
  one_category <- random_matrix(12, 5, 0.5, 9, 21)
  one_category[, 3] <- 0
  one_category[5, 3] <- 7
  zero_rows <- random_matrix(30, 8, 0.4, 30, 22)
  zero_rows[c(4, 18), ] <- 0
  # Rows across every column (the dense kernel; heavy rows) among thin ones,
  # wide enough for many blocks of columns.
  wide <- random_matrix(150, 700, 0.02, 40, 26)
  set.seed(27)
  wide[c(6, 61), ] <- sample.int(8, 1400, replace = TRUE)
  wide[91, seq(1, 700, by = 2)] <- 3
  list(
    "dense" = random_matrix(25, 10, 0.9, 9, 23),
    "sparse" = random_matrix(60, 14, 0.08, 50, 24),
    "long tail" = random_matrix(35, 7, 0.5, 3000000, 25),
    "column with one category" = one_category,
    "all-zero rows" = zero_rows,
    "single row" = matrix(c(3, 1, 4, 1, 5), 1),
    "single column" = matrix(c(3, 0, 4, 1), 4),
    "wide with dense rows" = wide
  )
}

# The counts as long data in random order: unit keys numbers (ordered by
# value), category keys names, some counts split in two, and a 0 count for
# every all-zero category. Every category comes first in the grid's order, so
# that the program's order of the categories is the grid's.
triples_of <- function(m, seed) {
  set.seed(seed)
  unit_keys <- (sample.int(ncol(m)) - 1) * 7 + 3
  cells <- which(m != 0, arr.ind = TRUE)
  cat_key <- paste0("c", cells[, 1] - 1)
  unit_key <- unit_keys[cells[, 2]]
  n <- m[cells]
  split <- n > 1 & runif(length(n)) < 0.3
  cat_key <- c(cat_key, cat_key[split])
  unit_key <- c(unit_key, unit_key[split])
  n <- c(ifelse(split, n %/% 2, n), n[split] - n[split] %/% 2)
  order <- sample.int(length(n))
  data.frame(journal = c(paste0("c", seq_len(nrow(m)) - 1), cat_key[order]),
             citing = c(rep(unit_keys[1], nrow(m)), unit_key[order]),
             n = c(rep(0, nrow(m)), n[order]))
}

similarity_of <- function(n, seed) {
  set.seed(seed)
  s <- matrix(ifelse(runif(n * n) < 0.4, sample(0:1000, n * n, replace = TRUE) / 1000, 0), n)
  s[lower.tri(s, diag = TRUE)] <- 0
  s <- s + t(s)
  diag(s) <- 1
  s
}
