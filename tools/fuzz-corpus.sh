#!/usr/bin/env bash
# Grows and minimises the fuzzers' kept corpus in tests/fuzz/corpus/: each
# fuzzer of the fuzz build runs for SECONDS (default 120) from its seeds and
# corpus, then the corpus is rebuilt as the smallest set of inputs that keeps
# all the coverage found. Commit the result. Extra arguments name fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${SECONDS_PER_FUZZER:-120}
bash tools/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

fuzzers=("$@")
if [ ${#fuzzers[@]} -eq 0 ]; then
  for source in tests/fuzz/fuzz_*.cpp; do fuzzers+=("$(basename "$source" .cpp)"); done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${fuzzers[@]}"; do
  program=build/fuzz/tests/fuzz/$name
  kept=tests/fuzz/corpus/$name
  mkdir -p "$kept" "$work/$name/found" "$work/$name/merged"
  "$program" -max_total_time="$seconds" -max_len=300 -timeout=10 \
    "$work/$name/found" "tests/fuzz/seeds/$name" "$kept" 2>"$work/$name/log" || {
    tail -n 30 "$work/$name/log" >&2
    exit 1
  }
  "$program" -merge=1 -max_len=300 "$work/$name/merged" "$kept" "$work/$name/found" \
    2>>"$work/$name/log"
  rm -rf "$kept" && mv "$work/$name/merged" "$kept"
  echo "$name: $(ls "$kept" | wc -l) inputs kept; $(grep -o 'cov: [0-9]*' "$work/$name/log" | tail -1)"
done
