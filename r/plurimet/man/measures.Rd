\name{measures}
\alias{measures}
\title{Diversity measures of every unit of a matrix of counts}
\description{
  Computes, for every unit (column) of a matrix of counts, the twelve
  measures of the \command{plurimet} program (DIV*, DIV, true diversity,
  Rao-Stirling diversity, Simpson, Shannon, variety, disparity, Gini,
  normalised Gini, the sum of counts and the number of categories present),
  and on request the generalised Rao-Stirling diversity, similarity-sensitive
  diversity of order q and Hill numbers. The values are those of the program
  (\command{plurimet -c}) to the last bit: the package compiles the
  program's own engine.
}
\usage{
measures(x, similarity = NULL, distance = NULL, alpha = NULL, beta = NULL,
         q = NULL, threads = 0L)
}
\arguments{
  \item{x}{the counts, categories (species, cited journals, fields) as rows
    and units (sites, citing journals, papers) as columns: a numeric matrix,
    a sparse matrix of package \pkg{Matrix} (such as a \code{dgCMatrix}) or a
    data.frame of numeric columns. Counts are whole numbers from 0 to
    4294967295; every unit needs a count above 0. The column names name the
    units (else \code{v1}, \code{v2}, \ldots, as the program names them); the
    row names name the categories. A community table of vegan's form (sites
    as rows) goes in as \code{t(x)}.}
  \item{similarity}{the similarities between the categories, from 0 to 1,
    used in place of the cosines of the rows of counts: a square numeric
    matrix or sparse \pkg{Matrix}. When both \code{x} and the matrix name
    their categories they are matched by name (the matrix may hold more
    categories); otherwise row \emph{i} of \code{x} is category \emph{i} of
    the matrix. A sparse matrix lists the pairs above 0, one way or both,
    and may leave out the diagonal.}
  \item{distance}{the same as distances, \eqn{d = 1 - s} (pairs a sparse
    matrix leaves out have distance 1). Give \code{similarity} or
    \code{distance}, not both.}
  \item{alpha, beta}{add the column \code{RAO_A<alpha>_B<beta>}, the sum over
    pairs \eqn{i \ne j}{i != j} of \eqn{d_{ij}^\alpha (p_i p_j)^\beta}{d_ij^alpha (p_i p_j)^beta}
    (each defaults to 1 when only the other is given); \code{alpha} 0 or
    more, \code{beta} above 0.}
  \item{q}{orders (0 or more, \code{Inf} allowed): add the columns
    \code{DZ_<q>} (similarity-sensitive diversity of order q, Leinster and
    Cobbold) and \code{HILL_<q>} (Hill numbers) for each.}
  \item{threads}{the number of threads; 0 uses every core. The results are
    the same bits for any number.}
}
\value{
  A data.frame with one row per unit, the units' names as row names, and
  the columns of \command{plurimet -c}: \code{DIV_STAR}, \code{DIV},
  \code{TRUE}, \code{RAO}, \code{SIMPSON}, \code{SHANNON}, \code{VARIETY},
  \code{DISPAR}, \code{GINI}, \code{N_GINI}, \code{SUM}, \code{NSUB} and
  \code{VERTEXNR} (the unit's column number, from 1), followed by the extra
  columns asked for. Logarithms are natural.
}
\details{
  Data the program would refuse give an error naming the cell or the unit
  at fault (a negative or fractional count, NA, a unit whose counts sum to
  0, a similarity outside 0 to 1 or not symmetric); no result is returned
  for them and \code{x} is never changed. A user interrupt (Ctrl+C, or Esc
  in the R GUI) stops the computation promptly and R goes on.

  Against \pkg{vegan}: \code{HILL_<q>} equals
  \code{renyi(t(x), scales = q, hill = TRUE)}; with distances given,
  \code{DISPAR} equals \code{taxondive}'s \eqn{\Delta^+}{Delta+}, and its
  \eqn{\Delta}{Delta} equals \code{RAO * T / (T - 1)} with \eqn{T} the sum
  of counts, since vegan draws pairs without replacement. \code{RAO} sums
  over ordered pairs: packages summing over unordered pairs give half of
  it.
}
\seealso{\code{\link{measures_triples}} for long data.}
\examples{
counts <- matrix(c(1, 0, 5,
                   2, 4, 0,
                   3, 1, 2), nrow = 3,
                 dimnames = list(c("biology", "physics", "chemistry"),
                                 c("Nature", "Science", "Cell")))
measures(counts)[, c("RAO", "SHANNON", "NSUB")]

# Similarities between the categories, matched by name.
sim <- matrix(c(1.0, 0.2, 0.6,
                0.2, 1.0, 0.1,
                0.6, 0.1, 1.0), nrow = 3,
              dimnames = list(c("biology", "physics", "chemistry"),
                              c("biology", "physics", "chemistry")))
measures(counts, similarity = sim, q = c(0, 1, 2, Inf))

if (requireNamespace("Matrix", quietly = TRUE)) {
  measures(Matrix::Matrix(counts, sparse = TRUE), alpha = 0.5, beta = 1)
}
}
\keyword{multivariate}
