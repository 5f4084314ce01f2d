# vegan as a peer: its Hill numbers and taxonomic distinctness, on the same
# communities (vegan takes sites as rows, the transpose of ours).

test_that("HILL_q equals vegan's renyi(hill = TRUE)", {
  skip_if_not_installed("vegan")
  m <- shapes()[["long tail"]]
  m <- cbind(m, shapes()[["dense"]][1:35 %% 25 + 1, 1:3])
  orders <- c(0, 0.5, 1, 2, 3, Inf)
  ours <- measures(m, q = orders)
  theirs <- vegan::renyi(t(m), scales = orders, hill = TRUE)
  for (o in seq_along(orders)) {
    column <- paste0("HILL_", if (is.infinite(orders[o])) "inf" else orders[o])
    expect_equal(unname(ours[[column]]), unname(theirs[, o]), tolerance = 1e-12, label = column)
  }
  expect_equal(unname(ours$SHANNON), unname(vegan::diversity(t(m), "shannon")), tolerance = 1e-12)
  expect_equal(unname(ours$SIMPSON), unname(vegan::diversity(t(m), "simpson")), tolerance = 1e-12)
  expect_equal(unname(ours$NSUB), unname(vegan::specnumber(t(m))))
})

test_that("DISPAR is taxondive's Delta+ and RAO T/(T-1) its Delta", {
  skip_if_not_installed("vegan")
  m <- shapes()[["sparse"]]
  rownames(m) <- paste0("sp", seq_len(nrow(m)))
  # A taxonomy of the species: genus and family, as taxa2dist takes it.
  set.seed(3)
  genus <- paste0("g", sample.int(15, nrow(m), replace = TRUE))
  family <- paste0("f", as.integer(sub("g", "", genus)) %% 5)
  taxonomy <- data.frame(genus = genus, family = family, row.names = rownames(m))
  d <- vegan::taxa2dist(taxonomy, varstep = FALSE)
  distances <- as.matrix(d) / max(d)
  ours <- measures(m, distance = distances)
  theirs <- vegan::taxondive(t(m), d / max(d))
  several <- ours$NSUB > 1  # taxondive leaves units of one category undefined
  expect_gt(sum(several), 10)
  expect_equal(unname(ours$DISPAR[several]), unname(theirs$Dplus[several]), tolerance = 1e-12)
  total <- ours$SUM[several]
  expect_equal(unname(ours$RAO[several] * total / (total - 1)), unname(theirs$D[several]), tolerance = 1e-12)
})
