#!/usr/bin/env bash
# Runs the README's "Install and link" recipe as it is written there: the
# lines between <!-- install-recipe --> and <!-- /install-recipe -->, from the
# top directory, on a fresh prefix, stopping at the first command that fails.
# The page's HTML comments (the examples test's "run by" marks) are not lines
# of it.
set -euo pipefail
cd "$(dirname "$0")/.."

recipe=$(awk '/<!-- install-recipe -->/ { inside = 1; next }
              /<!-- \/install-recipe -->/ { inside = 0 }
              inside && !/^```/ && !/^<!--/' README.md)
if [ -z "$recipe" ]; then
  echo "README.md holds no install recipe" >&2
  exit 1
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
rm -rf build/hello build/hello-cmake
# A fresh environment as a newcomer's shell would have it, but for the prefix.
env -u PKG_CONFIG_PATH -u CMAKE_PREFIX_PATH -u LD_LIBRARY_PATH PREFIX="$prefix" \
  bash -euo pipefail -c "$recipe"
echo "install recipe: installed into a fresh prefix, linked and ran with pkg-config and CMake"
