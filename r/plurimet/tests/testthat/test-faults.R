# Bad input: an error with a message that names the fault, no result, and
# the caller's objects as they were.

counts <- matrix(c(1, 0, 5, 2, 4, 0, 3, 1, 2), 3,
                 dimnames = list(c("biology", "physics", "chemistry"), c("Nature", "Science", "Cell")))
sim <- matrix(c(1, 0.2, 0.6, 0.2, 1, 0.1, 0.6, 0.1, 1), 3, dimnames = dimnames(counts)[c(1, 1)])

with_cell <- function(x, i, j, v) {
  x[i, j] <- v
  x
}

test_that("bad counts and arguments stop with a message naming the fault", {
  cases <- list(
    list(quote(measures(with_cell(counts, 2, 3, -3))),
         "x[2, 3] (category 'physics', unit 'Cell'): negative count -3: counts must be 0 or more"),
    list(quote(measures(with_cell(counts, 1, 2, 2.5))), "x[1, 2] (category 'biology', unit 'Science'): value 2.5 is not a whole number"),
    list(quote(measures(with_cell(counts, 3, 1, NA))), "x[3, 1] (category 'chemistry', unit 'Nature'): NA is not a count"),
    list(quote(measures(with_cell(counts, 1, 1, 5e9))), "count 5000000000 is above 4294967295"),
    list(quote(measures(with_cell(unname(counts), 1, 1, Inf))), "x[1, 1] (unit 'v1'): count Inf is above 4294967295"),
    list(quote(measures(with_cell(counts, 1:3, 2, 0))), "Science"),
    list(quote(measures(counts[, 0])), "no units"),
    list(quote(measures(counts[0, ])), "no units or no categories"),
    list(quote(measures(matrix("a", 2, 2))), "x must hold counts (numbers), not character values"),
    list(quote(measures(list(1, 2))), "x must be a matrix, a sparse Matrix or a data.frame"),
    list(quote(measures(data.frame(a = 1:2, b = c("x", "y")))), "column 2 ('b') is a character, not counts"),
    list(quote(measures(`colnames<-`(counts, c("a", "b", "a")))), "the unit name 'a' is given to columns 1 and 3"),
    list(quote(measures(counts, alpha = -1)), "alpha needs a number 0 or more, not -1"),
    list(quote(measures(counts, beta = 0)), "beta needs a number above 0, not 0"),
    list(quote(measures(counts, q = c(1, NA))), "q needs orders 0 or more"),
    list(quote(measures(counts, q = c(2, 2))), "q names the order 2 twice"),
    list(quote(measures(counts, threads = -1)), "threads needs a whole number"),
    list(quote(measures(counts, similarity = sim, distance = sim)), "give similarity or distance, not both"),
    list(quote(measures(counts, similarity = sim[1:2, ])), "similarity must be square, not 2 x 3"),
    list(quote(measures(counts, similarity = sim[1:2, 1:2])), "x: category 'chemistry' is not in the similarity matrix"),
    list(quote(measures(counts, similarity = with_cell(sim, 1, 2, 0.3))), "symmetric"),
    list(quote(measures(counts, similarity = with_cell(with_cell(sim, 1, 2, 1.5), 2, 1, 1.5))), "1.5"),
    list(quote(measures(counts, distance = with_cell(sim, 2, 2, NA))), "distance['physics', 'physics']: NA is not a number from 0 to 1"),
    list(quote(measures(unname(counts), similarity = unname(sim)[1:2, 1:2])), "the matrix has 2 categories"),
    list(quote(measures(`rownames<-`(counts, c("a", "b", "a")), similarity = sim)),
         "x: the category name 'a' is given to rows 1 and 3"),
    list(quote(measures_triples(data.frame(a = c("x", NA), b = 1:2, n = 1:2))), "data$a[2] is NA"),
    list(quote(measures_triples(data.frame(a = "x", b = 1, n = -1))), "data$n[1]: negative count -1"),
    list(quote(measures_triples(data.frame(a = "x", b = 1, n = 1), count = "m")), "count must name one column of data"),
    list(quote(measures_triples(data.frame(a = "x", b = 1, n = "1"))), "data$n must hold the counts (numbers)"),
    list(quote(measures_triples(data.frame(a = "x", b = 1, n = 0))), "sum to 0"),
    list(quote(measures_triples(data.frame(a = "x", b = 1, n = 1), similarity = unname(sim))),
         "similarity needs row or column names")
  )
  for (case in cases) {
    err <- tryCatch({
      eval(case[[1]])
      NULL
    }, error = function(e) e)
    expect_s3_class(err, "error")
    expect_true(grepl(case[[2]], conditionMessage(err), fixed = TRUE),
                label = paste(deparse1(case[[1]]), "->", if (!is.null(err)) conditionMessage(err)))
  }
})

test_that("a failed call leaves the caller's objects as they were", {
  x <- with_cell(counts, 2, 3, -3)
  before <- x
  expect_error(measures(x, similarity = sim))
  expect_identical(x, before)
  s <- Matrix::Matrix(with_cell(counts, 1, 1, 0.5), sparse = TRUE)
  before <- s
  expect_error(measures(s), "value 0.5 is not a whole number")
  expect_identical(s, before)
})

test_that("the error names the public call", {
  err <- tryCatch(measures(with_cell(counts, 2, 3, -3)), error = function(e) e)
  expect_identical(deparse1(conditionCall(err)), "measures(with_cell(counts, 2, 3, -3))")
})
