#!/usr/bin/env bash
# The installed programs started from the install prefix alone, as a user
# starts them: no LD_LIBRARY_PATH, no build tree. The card server serves Kyn0;
# the installed kynctl opens it through the production library's transport,
# moves an axis and reads it back; SIGTERM stops the server cleanly.
#
# Usage: installed_programs.sh PREFIX/bin
set -euo pipefail
bin=$1
run=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$run"
}
trap cleanup EXIT
export KYNVARLEX_RUNTIME_DIR=$run/runtime
unset LD_LIBRARY_PATH

"$bin/kynvarlex-card" --version
"$bin/kynctl" --version

"$bin/kynvarlex-card" --card Kyn0 2>"$run/server.log" &
server=$!
# The server says when it is ready: its socket exists a moment before it listens.
for _ in $(seq 1 3000); do
  grep -q 'kynvarlex-card: ready' "$run/server.log" && break
  kill -0 "$server" 2>/dev/null || { cat "$run/server.log" >&2; echo "the server stopped" >&2; exit 1; }
  sleep 0.01
done
grep -q 'kynvarlex-card: ready' "$run/server.log" || { cat "$run/server.log" >&2; exit 1; }

"$bin/kynctl" --device Kyn0 move Y 1000 --wait
position=$("$bin/kynctl" --device Kyn0 status Y --json | sed -n 's/.*"motor":\([-0-9]*\).*/\1/p')
if [ "$position" != 1000 ]; then
  echo "Y is at '$position' after the move to 1000" >&2
  exit 1
fi

kill -TERM "$server"
status=0
wait "$server" || status=$?
server=
if [ "$status" != 0 ]; then
  cat "$run/server.log" >&2
  echo "the server exited with $status on SIGTERM" >&2
  exit 1
fi
echo "installed kynvarlex-card served Kyn0; installed kynctl moved Y to $position"
