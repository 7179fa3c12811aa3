#!/bin/sh
# cpack -G DEB builds the Debian package and lintian finds no error in it.
# Skipped (status 77) where lintian or dpkg-shlibdeps is not installed.
# usage: package.sh CPACK BUILD_DIR
set -eu
cpack=$1 build=$2
for program in lintian dpkg-shlibdeps dpkg-deb; do
  command -v "$program" >/dev/null || { echo "package: $program is not installed: skipped"; exit 77; }
done
out=$(mktemp -d "${TMPDIR:-/tmp}/quorvik-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
cd "$build"
"$cpack" -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/quorvik_*.deb)
dpkg-deb -f "$deb" Depends | grep -q liballegro || { echo "package: no computed dependency on Allegro" >&2; exit 1; }
dpkg-deb -c "$deb" | grep -q ' ./usr/share/quorvik/cursor.pcx$' || { echo "package: no cursor.pcx" >&2; exit 1; }
lintian --fail-on error "$deb"
