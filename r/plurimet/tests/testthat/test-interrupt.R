# A user interrupt stops the engine and R goes on. The engine polls R's
# interrupt flag from the calling thread while it computes; the internal
# argument raise_at_poll makes the engine's poll of that number send the
# process a real SIGINT (what Ctrl+C sends) before it looks at the flag, so
# the interrupt arrives while the call is known to be running.

large_counts <- function() {
  set.seed(11)
  Matrix::rsparsematrix(6000, 3000, density = 0.01, rand.x = function(n) sample.int(20, n, replace = TRUE))
}

test_that("an interrupt during a call stops it, and the session goes on", {
  skip_if_not_installed("Matrix")
  x <- Matrix::drop0(abs(large_counts()))
  x[1, ] <- 1  # every unit has a count
  for (poll in c(1L, 4L)) {
    outcome <- tryCatch(
      plurimet:::measures_impl(x, NULL, NULL, NULL, NULL, NULL, 0L, quote(measures(x)), raise_at_poll = poll),
      interrupt = function(e) "interrupted")
    expect_identical(outcome, "interrupted", label = paste("interrupt at poll", poll))
  }
  # The same call runs through afterwards, and gives what an uninterrupted
  # session gives.
  small <- matrix(c(1, 0, 5, 2, 4, 0, 3, 1, 2), 3)
  expect_equal(measures(small)$RAO, c(0.126133, 0.127545, 0.300292), tolerance = 1e-5)
  expect_identical(nrow(measures(x, threads = 2L)), 3000L)
})

test_that("an interrupt stops long data too", {
  long <- data.frame(a = rep(c("x", "y"), 3000), b = rep(1:3000, each = 2), n = 1)
  outcome <- tryCatch(
    plurimet:::triples_impl(long, 1L, 2L, 3L, NULL, NULL, NULL, NULL, NULL, 0L, quote(measures_triples(long)),
                            raise_at_poll = 1L),
    interrupt = function(e) "interrupted")
  expect_identical(outcome, "interrupted")
})
