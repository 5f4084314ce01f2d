#!/usr/bin/env bash
# Installs what the Windows build needs, when it is missing: the mingw-w64
# cross compiler (POSIX threads model), Wine to run the programs and their
# tests, and the GoogleTest sources that build-win.sh compiles for the cross
# toolchain.
set -euo pipefail

want=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest libeigen3-dev zip mandoc)

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
