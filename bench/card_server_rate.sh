#!/usr/bin/env bash
# Requests per second through the card server with 8 clients, beside a plain
# echo server that speaks the same frames, in one run: rounds alternate the
# servers so that the machine's load falls on all of them alike.
#
#   bash bench/card_server_rate.sh [OTHER_BUILD]
#
# OTHER_BUILD is the release build directory of another checkout (say main at
# an older commit, in a worktree of its own, with its kynvarlex and
# kynvarlex-card built): its server is measured too, by a client linked
# against its own library, so the two sides may speak different versions of
# the frames. ROUNDS (5), MEASURE_SECONDS (1 per measure) and THREADS (8) are settable.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-5}
SECONDS_EACH=${MEASURE_SECONDS:-1}
THREADS=${THREADS:-8}
OTHER=${1:-}

cmake --preset release >/dev/null
cmake --build --preset release --target kynvarlex-card kyn_card_server_rate >/dev/null
BUILD=build/release
CLIENT=$BUILD/bench/kyn_card_server_rate

WORK=$(mktemp -d /tmp/kyn-rate-XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

CARDS=()
for ((i = 0; i < THREADS; ++i)); do CARDS+=(--card "Rate$i"); done

# start_server NAME SERVER: a card server on its own runtime directory.
start_server() {
  KYNVARLEX_RUNTIME_DIR=$WORK/$1 "$2" "${CARDS[@]}" 2>"$WORK/$1.log" &
  PIDS+=($!)
}
wait_for_sockets() {
  for _ in $(seq 1 500); do
    [ -S "$WORK/$1/Rate$((THREADS - 1))" ] && return 0
    sleep 0.01
  done
  echo "no sockets in $WORK/$1" >&2
  exit 1
}

start_server after $BUILD/apps/kynvarlex-card/kynvarlex-card
mkdir -m 700 "$WORK/echo"
$CLIENT echo "$WORK/echo" "$THREADS" &
PIDS+=($!)
SIDES=(after echo)
if [ -n "$OTHER" ]; then
  # The same client's source, linked against the other build's library.
  c++ -std=c++20 -O2 -pthread -Iinclude bench/card_server_rate.cpp \
    -L"$OTHER" -lkynvarlex -Wl,-rpath,"$(cd "$OTHER" && pwd)" -o "$WORK/client_before"
  start_server before "$OTHER/apps/kynvarlex-card/kynvarlex-card"
  SIDES+=(before echo_v1)
fi
for side in after echo ${OTHER:+before}; do wait_for_sockets $side; done

# measure SIDE: one run of the clients against that side's server.
measure() {
  case $1 in
    after) $CLIENT clients "$WORK/after" "$THREADS" "$SECONDS_EACH" ;;
    echo) $CLIENT clients "$WORK/echo" "$THREADS" "$SECONDS_EACH" ;;
    before) "$WORK/client_before" clients "$WORK/before" "$THREADS" "$SECONDS_EACH" ;;
    echo_v1) "$WORK/client_before" clients "$WORK/echo" "$THREADS" "$SECONDS_EACH" ;;
  esac
}

declare -A RATES
for ((round = 1; round <= ROUNDS; ++round)); do
  line="round $round:"
  for side in "${SIDES[@]}"; do
    rate=$(measure "$side" | cut -d' ' -f1)
    RATES[$side]+="$rate "
    line+=" $side $rate"
  done
  echo "$line requests/s"
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "medians of $ROUNDS rounds, $THREADS clients, requests/s:"
declare -A MEDIAN
for side in "${SIDES[@]}"; do
  MEDIAN[$side]=$(echo "${RATES[$side]}" | median)
  echo "  $side ${MEDIAN[$side]}"
done
echo "card server / echo: $(ratio "${MEDIAN[after]}" "${MEDIAN[echo]}")"
if [ -n "$OTHER" ]; then
  echo "other card server / echo (its own client): $(ratio "${MEDIAN[before]}" "${MEDIAN[echo_v1]}")"
  echo "card server / other card server: $(ratio "${MEDIAN[after]}" "${MEDIAN[before]}")"
  echo "echo with this client / with the other's: $(ratio "${MEDIAN[echo]}" "${MEDIAN[echo_v1]}")"
fi
