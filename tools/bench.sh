#!/usr/bin/env bash
# Builds the release variant and runs the benchmarks; extra arguments go to
# the benchmark program (for example --benchmark_filter=Move).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target kyn_bench >/dev/null
./build/release/bench/kyn_bench "$@"
