#!/bin/sh
# Runs plurimet-console under Valgrind's memcheck: any memory error or leak
# makes the exit status 99, which the end-to-end test sees as a failure.
exec valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --show-leak-kinds=definite,indirect --log-file="${VALGRIND_LOG:-/dev/stderr}" "$VALGRIND_TARGET"
