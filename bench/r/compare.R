# One set of triples: the package (measures() on a dgCMatrix) beside the
# program on the triples file and, when asked, beside vegan on the dense
# table; the values checked against each other.
#   Rscript compare.R PROGRAM TRIPLES [hill|vegan]
# hill: vegan's Hill numbers and diversity(); vegan: those and taxondive(),
# which takes time in the square of the categories for every unit.
args <- commandArgs(trailingOnly = TRUE)
program <- args[1]
triples <- args[2]
with_vegan <- length(args) >= 3 && args[3] %in% c("hill", "vegan")
with_taxondive <- length(args) >= 3 && args[3] == "vegan"
suppressPackageStartupMessages({
  library(Matrix)
  library(plurimet)
})

cpu <- function(t) sum(t[c("user.self", "sys.self")], t[c("user.child", "sys.child")], na.rm = TRUE)
report <- function(what, t) {
  cat(sprintf("  %-58s %7.2f s CPU %7.2f s wall\n", what, cpu(t), t[["elapsed"]]))
}

long <- read.csv(triples, header = FALSE, col.names = c("cited", "citing", "n"))
x <- sparseMatrix(i = long$cited, j = long$citing, x = as.double(long$n))
cat(sprintf("%s: %d x %d, %d non-zero counts\n", basename(triples), nrow(x), ncol(x), length(x@x)))

t <- system.time(twelve <- measures(x))
report("plurimet package, measures(dgCMatrix), the twelve", t)
out <- tempfile(fileext = ".csv")
t <- system.time(status <- system2(program, c("-c", "-t", "-i", triples, "-o", out)))
report("plurimet program, -c -t on the file, the twelve", t)
stopifnot(status == 0, max(abs(read.csv(out)$RAO - twelve$RAO)) < 1e-6)
t <- system.time(ours <- measures(x, q = c(0, 1, 2)))
report("plurimet package, measures(dgCMatrix, q = 0,1,2)", t)
t <- system.time(ours_long <- measures_triples(long, q = c(0, 1, 2)))
report("plurimet package, measures_triples(data.frame, q = 0,1,2)", t)
out <- tempfile(fileext = ".csv")
t <- system.time(status <- system2(program, c("-c", "-t", "-q", "0,1,2", "-i", triples, "-o", out)))
report("plurimet program, -c -t -q 0,1,2 on the file", t)
stopifnot(status == 0)
theirs <- read.csv(out, check.names = FALSE)
stopifnot(max(abs(theirs$RAO - ours$RAO)) < 1e-6, max(abs(theirs$HILL_1 - ours$HILL_1)) < 1e-6,
          isTRUE(all.equal(ours, ours_long, check.attributes = FALSE)))

if (with_vegan) {
  suppressPackageStartupMessages(library(vegan))
  community <- t(as.matrix(x))  # vegan's form: the units (sites) as rows
  t1 <- system.time({
    hill <- renyi(community, scales = c(0, 1, 2), hill = TRUE)
    shannon <- diversity(community, "shannon")
    simpson <- diversity(community, "simpson")
  })
  report("vegan renyi(hill = TRUE) + diversity(), dense table", t1)
  stopifnot(max(abs(hill[, 2] - ours$HILL_1)) < 1e-9, max(abs(simpson - ours$SIMPSON)) < 1e-12)
}
if (with_taxondive) {
  t2 <- system.time({
    # The engine's distances: 1 - the cosines of the categories' rows.
    norms <- sqrt(rowSums(x^2))
    unit <- Diagonal(x = ifelse(norms > 0, 1 / norms, 0)) %*% x
    d <- as.dist(pmin(pmax(1 - as.matrix(tcrossprod(unit)), 0), 1))
    td <- taxondive(community, d)
  })
  report("vegan taxondive() on the cosine distances (+ those distances)", t2)
  report("vegan, all of the above", t1 + t2)
  # The cosines in R round otherwise than the engine's exact products: the
  # measures agree to the rounding of the distances.
  several <- ours$NSUB > 1  # taxondive leaves units of one category undefined
  stopifnot(max(abs(td$Dplus[several] - ours$DISPAR[several])) < 1e-6)
}
cat("  values agree\n")
