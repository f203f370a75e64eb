#!/usr/bin/env bash
# build-test-package.sh BUILD_DIR DEB: the Debian package as scripts/package makes it, built
# once for a test run (the CTest fixture of the package tests) and moved whole into place at
# DEB, so that a test of another run of this build beside it reads a complete package too.
set -euo pipefail
build=$1
deb=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb-test-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
made=("$work"/*.deb)
[ "${#made[@]}" = 1 ] && [ -f "${made[0]}" ] || { cat "$work/cpack.log"; exit 1; }
mkdir -p "$(dirname "$deb")"
cp "${made[0]}" "$deb.$$"
mv -f "$deb.$$" "$deb"
