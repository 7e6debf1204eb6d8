#!/bin/sh
# Builds the Debian packages nibblebox and nibblebox-server (and the source package) from a
# clean copy of the tree, so that neither the build folders nor dpkg-buildpackage's output
# (which it writes beside the tree) land in the checkout; the results go to DIST.
#
#   tools/build-deb.sh DIST
#
# DEB_BUILD_OPTIONS passes through (make deb sets nocheck: make test runs the suite).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dist=$(mkdir -p "$1" && cd "$1" && pwd)
work="$top/build-deb"
tree="$work/nibblebox"

rm -rf "$work"
mkdir -p "$tree"
# The files of the checkout as git sees them (untracked ones too, ignored ones not); outside a
# git checkout, everything but the build folders and the results.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$top" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\n" "$f"; done; true' sh) |
    tar -C "$top" -cf - -T - | tar -C "$tree" -xf -
else
  tar -C "$top" --exclude='./build' --exclude='./build-*' --exclude='./dist' -cf - . | tar -C "$tree" -xf -
fi

(cd "$tree" && dpkg-buildpackage --no-sign)

version=$(cd "$tree" && dpkg-parsechangelog -SVersion)
for f in "$work"/nibblebox*_"$version"*; do
  [ -f "$f" ] && mv -f "$f" "$dist/"
done
echo "build-deb: the packages are in $dist:"
ls -1 "$dist" | sed 's/^/  /'
