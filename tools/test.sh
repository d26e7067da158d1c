#!/usr/bin/env bash
# Builds and runs every test: the debug build with warnings as errors, the same
# suites again under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer (each replaying the fuzzers' kept inputs), a fixed-length
# run of each fuzzer (clang), the style check (clang-format, clang-tidy), the
# reference (doxygen), the Python package against the dev build's
# kynvarlex-sim, the demo and then the README's install recipe, the Debian
# packages (built, installed, used and removed again), and the Windows DLLs
# under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

for preset in dev asan tsan fuzz; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== style"
# Layout and static analysis of every C and C++ source; needs the dev build's
# compile commands.
bash tools/check-style.sh build/dev
# Arrows point down: the families reach only the channel, the channel the seam,
# and the programs only the public headers.
bash tools/check-includes.sh

echo "== reference"
# The HTML reference of the public header; an export without its comment fails it.
cmake --build --preset dev --target docs

echo "== Python package"
# Debian's interpreter, whose python3-pytest and python3-matplotlib the install step provides.
# The dev build's CTests python_package_* have run the suite with it against build/dev
# already; it runs here where they did not (no pytest when the dev build was configured).
if ctest --test-dir build/dev -N -R '^python_package_' | grep -q '^Total Tests: [1-9]'; then
  echo "run above by the dev build's CTests python_package_*"
else
  python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  KYNVARLEX_BUILD_DIR=build/dev "$python" -m pytest -q -p no:cacheprovider python/tests
fi

echo "== demo, then the README's install recipe on a fresh prefix"
bash tools/demo.sh >/dev/null
bash tools/check-install-recipe.sh

echo "== Debian packages: built by CPack, checked by lintian, installed with dpkg -i, run, removed"
bash tools/package-deb.sh
bash tests/deb/install_check.sh

if [ -f tools/windows/test.sh ]; then
  echo "== Windows builds"
  bash tools/windows/test.sh
fi
