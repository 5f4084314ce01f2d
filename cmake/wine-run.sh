#!/usr/bin/env bash
# Runs a Windows program under Wine in the given private prefix, quietly.
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# The prefix is made on first use (under a lock, so parallel tests wait for
# one another); Wine's optional .NET and HTML engines are switched off so that
# no installer dialog is ever asked for.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 </dev/null || true
      wineserver -w || true
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
