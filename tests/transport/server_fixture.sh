#!/usr/bin/env bash
# Starts or stops the card server that the transport suites share.
#   server_fixture.sh start SERVER DIR CARD...   fresh DIR, server in the background
#   server_fixture.sh stop DIR                   SIGTERM, then checks the clean exit
set -euo pipefail
action=$1
if [ "$action" = start ]; then
  server=$2 dir=$3
  shift 3
  rm -rf "$dir" "$dir.log" "$dir.pid"
  arguments=()
  for card in "$@"; do arguments+=(--card "$card"); done
  KYNVARLEX_RUNTIME_DIR=$dir setsid "$server" "${arguments[@]}" </dev/null >/dev/null 2>"$dir.log" &
  echo $! >"$dir.pid"
  for _ in $(seq 1 400); do
    grep -q "kynvarlex-card: ready" "$dir.log" 2>/dev/null && exit 0
    kill -0 "$(cat "$dir.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "the server did not start:" >&2
  cat "$dir.log" >&2
  exit 1
fi
dir=$2
pid=$(cat "$dir.pid")
# The server is no child of this script: once it exits it stays a zombie until
# whoever adopted it reaps it, which can take a second. A zombie has stopped.
running() {
  local state
  state=$(ps -o stat= -p "$pid" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}
kill -TERM "$pid"
for _ in $(seq 1 200); do
  running || break
  sleep 0.05
done
if running; then
  echo "the server did not stop on SIGTERM" >&2
  kill -KILL "$pid"
  exit 1
fi
grep -q "kynvarlex-card: stopped" "$dir.log" || { cat "$dir.log" >&2; exit 1; }
left=$(find "$dir" -mindepth 1)
[ -z "$left" ] || { echo "left behind: $left" >&2; exit 1; }
