#!/usr/bin/env bash
# What `kynctl --sim status --watch` costs at its default rate: it runs the
# watch in a tmux pane (a real terminal) against a virtual card on the real
# clock for SECONDS, and prints the CPU time of all of kynctl's threads (from
# /proc/PID/task/*/schedstat) over the wall time.
#
# Usage: watch_cost.sh KYNCTL [SECONDS]     (Linux, tmux)
set -euo pipefail

kynctl=$1
seconds=${2:-30}
work=$(mktemp -d)
t() { TERM=xterm tmux -S "$work/tmux.sock" -f /dev/null "$@"; }
trap 't kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

t new-session -d -s cost -x 100 -y 30 "'$kynctl' --sim status --watch"
sleep 1
pid=$(t display-message -p -t cost '#{pane_pid}')
cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{sum += $1} END {print sum}'; }

cpu0=$(cpu_ns)
wall0=$(date +%s%N)
sleep "$seconds"
cpu1=$(cpu_ns)
wall1=$(date +%s%N)
awk -v cpu=$((cpu1 - cpu0)) -v wall=$((wall1 - wall0)) 'BEGIN {
  printf "status --watch: %.3f s of CPU over %.2f s of wall time = %.3f%% of one core\n",
         cpu / 1e9, wall / 1e9, 100 * cpu / wall }'
