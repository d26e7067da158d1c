#!/usr/bin/env bash
# Builds and runs every test: the debug build with warnings as errors, the same
# suites again under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer (each replaying the fuzzers' kept inputs), a fixed-length
# run of each fuzzer (clang), and the Windows DLLs under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

for preset in dev asan tsan fuzz; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

if [ -f tools/windows/test.sh ]; then
  echo "== Windows builds"
  bash tools/windows/test.sh
fi
