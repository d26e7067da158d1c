#!/usr/bin/env bash
# Runs one Windows program under wine for the test suite; CMake's cross builds
# use it as CMAKE_CROSSCOMPILING_EMULATOR:
#   wine-run.sh [--prefix DIR] PROGRAM [ARGUMENTS...]
#
# Wine's server and its background processes (services, the desktop) outlive
# the program that started them and inherit its standard streams; under CTest
# that keeps the output pipe open, and each test then waits seconds for them or
# hangs. So the server is started here once per prefix, under a lock, with its
# streams and those of wineboot on /dev/null, and stays up while tests run
# (KYN_WINESERVER_LINGER seconds after the last program, 60 by default).
set -euo pipefail

prefix=${WINEPREFIX:-$HOME/.wine}
if [ "${1:-}" = "--prefix" ]; then
  prefix=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] PROGRAM [ARGUMENTS...]" >&2; exit 2; }

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No prompts to install wine's Mono and Gecko: nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
state=$prefix.kyn
mkdir -p "$state"

server_is_up() {
  local pid
  pid=$(cat "$state/wineserver.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
    grep -q wineserver "/proc/$pid/cmdline" 2>/dev/null
}

{
  flock 9
  if ! server_is_up; then
    # Neither the server nor wine's background processes may keep the lock.
    setsid wineserver -f -p"${KYN_WINESERVER_LINGER:-60}" </dev/null >/dev/null 2>&1 9>&- &
    echo $! >"$state/wineserver.pid"
    # Creates the prefix on first use, and starts wine's background processes
    # now rather than inside the first test.
    wineboot </dev/null >"$state/wineboot.log" 2>&1 9>&- || {
      echo "wine could not start in $prefix:" >&2
      cat "$state/wineboot.log" >&2
      exit 1
    }
  fi
} 9>"$state/lock"

exec wine "$@"
