#!/usr/bin/env bash
# Makes the Windows installer (NSIS) from a built Windows tree:
# OUT_DIR/plurimet-VERSION-win64-setup.exe (OUT_DIR defaults to the build
# directory). Installs nsis when makensis is missing.
#   scripts/make-installer.sh [BUILD_DIR] [OUT_DIR]
# The installer takes the usual NSIS switches: /S installs without questions,
# /D=FOLDER (last, unquoted) chooses the folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
out=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)
cd "$root"
command -v makensis >/dev/null 2>&1 || scripts/install-deps.sh win

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || { echo "no version in $build/CPackConfig.cmake" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same files as the release zip.
cmake --install "$build" --prefix "$work/stage" --strip >/dev/null

# The uninstaller's list: every installed file, then every folder, deepest
# first (RMDir removes a folder only when it is empty).
(
  cd "$work/stage"
  find . -type f | LC_ALL=C sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | LC_ALL=C sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) >"$work/uninstall-list.nsh"

setup=$out/plurimet-$version-win64-setup.exe
makensis -V2 -NOCD -DSTAGE="$work/stage" -DVERSION="$version" -DOUTFILE="$setup" \
         -DUNINSTALL_LIST="$work/uninstall-list.nsh" "$root/cmake/windows_installer.nsi"
echo "$setup"
