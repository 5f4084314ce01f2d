\name{measures_triples}
\alias{measures_triples}
\title{Diversity measures from long data (one line per unit and category)}
\description{
  The measures of \code{\link{measures}} for counts given as long data, the
  way tidy data and citation indexes keep them: one line per category and
  unit with its count, as the program reads with \command{plurimet -t}.
}
\usage{
measures_triples(data, row = 1L, col = 2L, count = 3L, similarity = NULL,
                 distance = NULL, alpha = NULL, beta = NULL, q = NULL,
                 threads = 0L)
}
\arguments{
  \item{data}{a data.frame (or a list of columns) of long data.}
  \item{row}{the column of \code{data} (a name or a number) holding the
    category of each line: text, numbers or a factor.}
  \item{col}{the column holding the unit of each line.}
  \item{count}{the column holding the counts: whole numbers from 0 to
    4294967295. The counts of a pair given more than once add up; a count of
    0 only makes its category and unit known.}
  \item{similarity, distance}{a named square matrix (or sparse
    \pkg{Matrix}) of similarities or distances between the categories,
    matched with the category keys by name; see \code{\link{measures}}.}
  \item{alpha, beta, q, threads}{as for \code{\link{measures}}.}
}
\value{
  A data.frame as \code{\link{measures}} gives, one row per unit, the units'
  keys as row names, in the program's order: by value when every unit key
  is a whole number, else in the order of first appearance.
}
\seealso{\code{\link{measures}}.}
\examples{
citations <- data.frame(
  cited  = c("biology", "physics", "biology", "chemistry", "physics"),
  citing = c(2019, 2019, 2020, 2020, 2021),
  n      = c(5, 1, 3, 4, 2))
measures_triples(citations, row = "cited", col = "citing", count = "n")

sim <- matrix(c(1.0, 0.2, 0.6,
                0.2, 1.0, 0.1,
                0.6, 0.1, 1.0), nrow = 3,
              dimnames = list(c("biology", "physics", "chemistry"),
                              c("biology", "physics", "chemistry")))
measures_triples(citations, "cited", "citing", "n", similarity = sim)
}
\keyword{multivariate}
