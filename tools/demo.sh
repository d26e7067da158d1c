#!/usr/bin/env bash
# Builds the library and runs the demo on a virtual card.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target kyn_demo >/dev/null
./build/release/examples/kyn_demo
