library(testthat)
library(plurimet)

test_check("plurimet")
