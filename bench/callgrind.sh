#!/usr/bin/env bash
# Instructions per call of every benchmark row, counted by callgrind: each row
# runs alone for a fixed number of iterations, with collection on only inside
# the functions that are the row's own (the export for an export row, the
# card's direct entry and KynWait for a floor, the measured piece for a
# library or reference row); the total is divided by the calls made, the
# iterations and the one checking call before them.
#
#   bash bench/callgrind.sh build/release/bench/kyn_bench [iterations] [row regex]
set -euo pipefail

bench=${1:?the benchmark program}
iterations=${2:-2000}
pattern=${3:-.}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count_row() {
    local bench=$1 iterations=$2 work=$3 line=$4
    local row=${line%%$'\t'*} functions=${line#*$'\t'}
    local toggles=() function
    IFS=$'\t' read -r -a names <<<"$functions"
    for function in "${names[@]}"; do toggles+=("--toggle-collect=$function"); done
    local escaped out
    escaped=$(printf '%s' "$row" | sed 's/[][\.*^$+?(){}|]/\\&/g')
    out="$work/$(printf '%s' "$row" | md5sum | cut -c1-16).out"
    valgrind --tool=callgrind --collect-atstart=no "${toggles[@]}" --callgrind-out-file="$out" \
        "$bench" --kyn_iterations="$iterations" --benchmark_filter="^${escaped}(/iterations:[0-9]+)?\$" >/dev/null 2>&1
    local total
    total=$(grep -m1 -E '^(summary|totals):' "$out" | awk '{print $2}')
    awk -v row="$row" -v total="${total:-0}" -v calls="$((iterations + 1))" \
        'BEGIN { printf "%s\t%.1f\n", row, total / calls }'
}
export -f count_row

"$bench" --kyn_callgrind_plan | grep -E -- "$pattern" |
    xargs -d '\n' -P 8 -I{} bash -c 'count_row "$@"' _ "$bench" "$iterations" "$work" {} |
    sort
