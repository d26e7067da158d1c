#!/usr/bin/env bash
# Requests per second through the card server with 8 clients, each owning a
# card of its own, beside a plain echo server that speaks the same frames, in
# one run: rounds alternate the servers so that the machine's load falls on
# all of them alike. The echo server runs a thread per socket, as the card
# server runs one per card; echo_one_thread serves every socket from one
# poll, and per_card serves each card from a server process of its own.
#
#   bash bench/card_server_rate.sh [OTHER_BUILD]
#
# OTHER_BUILD is the release build directory of another checkout (say main at
# an older commit, in a worktree of its own, with its kynvarlex and
# kynvarlex-card built): its server is measured too, by a client linked
# against its own library, so the two sides may speak different versions of
# the frames, and beside the echo server with that same client. ROUNDS (5),
# MEASURE_SECONDS (1 per measure) and THREADS (8) are settable.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${ROUNDS:-5}
SECONDS_EACH=${MEASURE_SECONDS:-1}
THREADS=${THREADS:-8}
OTHER=${1:-}

cmake --preset release >/dev/null
cmake --build --preset release --target kynvarlex-card kyn_card_server_rate >/dev/null
BUILD=build/release
SERVER=$BUILD/apps/kynvarlex-card/kynvarlex-card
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

# start_server DIR SERVER CARDS...: a card server on the runtime directory DIR.
start_server() {
  local dir=$1 server=$2
  shift 2
  KYNVARLEX_RUNTIME_DIR=$WORK/$dir "$server" "$@" 2>>"$WORK/$dir.log" &
  PIDS+=($!)
}
wait_for_sockets() {
  for ((i = 0; i < THREADS; ++i)); do
    for _ in $(seq 1 500); do
      [ -S "$WORK/$1/Rate$i" ] && continue 2
      sleep 0.01
    done
    echo "no socket Rate$i in $WORK/$1" >&2
    exit 1
  done
}

start_server server "$SERVER" "${CARDS[@]}"
mkdir -m 700 "$WORK/per_card"
for ((i = 0; i < THREADS; ++i)); do start_server per_card "$SERVER" --card "Rate$i"; done
mkdir -m 700 "$WORK/echo" "$WORK/echo_one_thread"
$CLIENT echo "$WORK/echo" "$THREADS" &
PIDS+=($!)
$CLIENT echo-one-thread "$WORK/echo_one_thread" "$THREADS" &
PIDS+=($!)
SIDES=(server echo echo_one_thread per_card)
if [ -n "$OTHER" ]; then
  # The same client's source, linked against the other build's library.
  c++ -std=c++20 -O2 -pthread -Iinclude bench/card_server_rate.cpp \
    -L"$OTHER" -lkynvarlex -Wl,-rpath,"$(cd "$OTHER" && pwd)" -o "$WORK/other_client"
  start_server other "$OTHER/apps/kynvarlex-card/kynvarlex-card" "${CARDS[@]}"
  SIDES+=(other other_echo_one_thread)
fi
for dir in server per_card echo echo_one_thread ${OTHER:+other}; do wait_for_sockets "$dir"; done

# measure SIDE: one run of the clients against that side's server.
measure() {
  case $1 in
    server | echo | echo_one_thread | per_card)
      $CLIENT clients "$WORK/$1" "$THREADS" "$SECONDS_EACH" ;;
    other) "$WORK/other_client" clients "$WORK/other" "$THREADS" "$SECONDS_EACH" ;;
    other_echo_one_thread)
      "$WORK/other_client" clients "$WORK/echo_one_thread" "$THREADS" "$SECONDS_EACH" ;;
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
declare -A MEDIAN
echo "medians of $ROUNDS rounds, $THREADS clients, requests/s:"
for side in "${SIDES[@]}"; do
  MEDIAN[$side]=$(echo "${RATES[$side]}" | median)
  echo "  $side ${MEDIAN[$side]}"
done
echo "card server / echo server: $(ratio "${MEDIAN[server]}" "${MEDIAN[echo]}")"
echo "card server / one-thread echo server: $(ratio "${MEDIAN[server]}" "${MEDIAN[echo_one_thread]}")"
echo "one card server per card / one card server: $(ratio "${MEDIAN[per_card]}" "${MEDIAN[server]}")"
if [ -n "$OTHER" ]; then
  echo "other card server / one-thread echo server, with its own client: $(ratio "${MEDIAN[other]}" "${MEDIAN[other_echo_one_thread]}")"
  echo "card server / other card server: $(ratio "${MEDIAN[server]}" "${MEDIAN[other]}")"
  echo "one-thread echo server with this client / with the other's: $(ratio "${MEDIAN[echo_one_thread]}" "${MEDIAN[other_echo_one_thread]}")"
fi
