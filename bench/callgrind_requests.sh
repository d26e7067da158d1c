#!/usr/bin/env bash
# Instructions per request of the virtual card's own rows, counted by callgrind:
# each row runs alone, and the instructions of its requests made straight to the
# card (KynSimRequestDirect, everything under it included) are divided by the
# number of those requests. Each row prints beside its floor (the same request
# to a card whose controller is off), when it has one. A third argument names
# another function to count per call: MoveKynIndependentAbsWait gives the
# instructions per move of the 1,000-move programs.
#
#   bash bench/callgrind_requests.sh build/release/bench/kyn_bench [row regex] [function]
#   bash bench/callgrind_requests.sh build/release/bench/kyn_bench Program MoveKynIndependentAbsWait
set -euo pipefail

bench=${1:?the benchmark program}
pattern=${2:-'^BM_Sim(ControllerIdleRequest|ControllerDonePoll|ControllerPositionsInMotion|WorldDescribedIdleRequest|WorldIdleRequest|PositionRequest)'}
export KYN_COUNTED=${3:-KynSimRequestDirect}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

per_request() {
    local bench=$1 work=$2 row=$3 out
    out="$work/$(printf '%s' "$row" | md5sum | cut -c1-16).out"
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" \
        --benchmark_filter="^$(printf '%s' "$row" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$" \
        --benchmark_min_time=0.02 >/dev/null 2>&1
    # Calls to the function, and their inclusive cost, from every place that calls it.
    awk -v row="$row" -v counted="$KYN_COUNTED" '
        /^c?fn=\([0-9]+\) / && substr($0, index($0, ") ") + 2) == counted { match($0, /\([0-9]+\)/); id = substr($0, RSTART, RLENGTH) }
        /^cfn=/ { into = id != "" && index($0, "cfn=" id) == 1; next }
        into && /^calls=/ { split($0, c, /[= ]/); calls += c[2]; take = 1; next }
        take { cost += $NF; take = 0; into = 0 }
        END { printf "%s\t%.1f\n", row, (calls > 0 ? cost / calls : 0) }' "$out"
}
export -f per_request

"$bench" --benchmark_list_tests | grep -E -- "$pattern" |
    xargs -d '\n' -P 8 -I{} bash -c 'per_request "$@"' _ "$bench" "$work" {} |
    sort
