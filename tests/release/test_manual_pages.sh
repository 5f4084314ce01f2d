#!/usr/bin/env bash
# Both manual pages render without a single warning.
set -euo pipefail
docs=$1
status=0
for page in "$docs"/plurimet-console.1 "$docs"/plurimet.1; do
  out=$(mandoc -T lint "$page" 2>&1 || true)
  if [ -n "$out" ]; then echo "mandoc: $out"; status=1; fi
  warn=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null || true)
  if [ -n "$warn" ]; then echo "groff: $warn"; status=1; fi
  text=$(groff -man -Tutf8 -P-c -P-b -P-u "$page" 2>/dev/null)
  grep -q "EXIT STATUS" <<<"$text" || { echo "$page: no EXIT STATUS section"; status=1; }
done
[ $status -eq 0 ] && echo "manual pages: 2 passed, 0 failed"
exit $status
