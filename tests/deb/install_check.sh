#!/usr/bin/env bash
# Installs the Debian packages that tools/package-deb.sh built with dpkg -i,
# uses them as a user would, and removes them again:
#   - the libraries are found by the dynamic linker (ldconfig ran);
#   - kynvarlex-demo runs its tour on a virtual card;
#   - kynctl --sim info answers;
#   - kynvarlex-card serves Kyn0, kynctl moves it, and a C program built with
#     pkg-config against libkynvarlex-dev and the production library moves it
#     again through the server;
#   - the consumer project of tests/consumer builds against /usr through
#     find_package(kynvarlex) and through pkg-config, and runs;
#   - after dpkg --purge nothing of the packages is left, and dpkg and apt
#     report a sound system.
# Whatever fails, the packages are purged before the script exits, so the
# steps after it run on the system as it was.
#
# It needs root (dpkg -i); otherwise it says so and exits 0. Packages that
# were installed some other way are left alone: the check then stops and
# says so (with CI=true it fails).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KYN_DEB_BUILD:-$root/build/deb}
packages=(kynvarlex-tools libkynvarlex-dev libkynvarlex-sim1 libkynvarlex1)
# Written while this check has the packages installed, so that a later run
# knows leftovers of an interrupted run as its own.
marker=$root/build/.deb-check-installed

note_skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "The Debian package check cannot run, and in CI it is not skipped: $*" >&2
    exit 1
  fi
  echo "Debian package install check skipped: $*"
  exit 0
}

[ "$(id -u)" -eq 0 ] || note_skip "dpkg -i needs root; run it as root to install, use and remove the packages"
command -v dpkg >/dev/null 2>&1 || note_skip "this system has no dpkg"
files=()
for package in "${packages[@]}"; do
  found=("$build"/packages/"${package}"_*.deb)
  [ -f "${found[0]}" ] || {
    echo "No ${package} package in $build/packages: run tools/package-deb.sh first" >&2
    exit 1
  }
  files+=("${found[0]}")
done

installed() { dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qv '^not-installed$'; }
purge() { dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; }

present=()
for package in "${packages[@]}"; do
  if installed "$package"; then present+=("$package"); fi
done
if [ ${#present[@]} -gt 0 ]; then
  if [ -f "$marker" ]; then
    echo "Removing ${present[*]}, left installed by an interrupted run of this check"
    purge
  else
    note_skip "${present[*]} installed already, not by this check; it would replace and remove them"
  fi
fi

work=$(mktemp -d)
server=""
cleanup() {
  local status=$?
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  purge
  rm -f "$marker"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "Debian package check: $*" >&2
  exit 1
}

echo "dpkg -i ${files[*]##*/}"
touch "$marker"
dpkg -i "${files[@]}" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  fail "dpkg -i failed"
}
for package in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$package")" = installed ] ||
    fail "$package is not fully installed"
done
# The cache is read whole before it is searched: piped into grep -q, ldconfig
# is cut off by SIGPIPE once grep has its line, and pipefail then reads a
# library that was found as one that was not (the cache is over 64 KiB here).
known=$(ldconfig -p)
for library in libkynvarlex.so.1 libkynvarlex-sim.so.1; do
  grep -q "^[[:space:]]*$library " <<<"$known" || fail "the dynamic linker does not know $library"
done

# The programs, by name from the PATH, as a user runs them.
hash -r
[ "$(command -v kynctl)" = /usr/bin/kynctl ] || fail "kynctl is not /usr/bin/kynctl"
kynvarlex-demo >"$work/demo.txt" || fail "kynvarlex-demo failed"
for expected in "MoveKynAxisAbsWait(Y, 1000, 5000 ms)" "homed" "ResetKynController"; do
  grep -qF "$expected" "$work/demo.txt" || fail "kynvarlex-demo did not show $expected"
done
kynctl --sim info >"$work/info.txt" || fail "kynctl --sim info failed"
grep -q "^library  *Kynvarlex v1" "$work/info.txt" || fail "kynctl --sim info did not name the library"

# The card server, with its socket in a directory of this check's own.
export KYNVARLEX_RUNTIME_DIR=$work/run
mkdir -m 700 "$KYNVARLEX_RUNTIME_DIR"
kynvarlex-card --card Kyn0 2>"$work/server.log" &
server=$!
for _ in $(seq 100); do
  grep -q ": ready$" "$work/server.log" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
grep -q ": ready$" "$work/server.log" || {
  cat "$work/server.log" >&2
  fail "kynvarlex-card did not get ready"
}
kynctl --device Kyn0 move X 1000 --wait >/dev/null || fail "kynctl could not move the served card"
kynctl --device Kyn0 status X --json >"$work/status.json"
grep -q '"motor":1000' "$work/status.json" || fail "the served card's X is not at 1000: $(cat "$work/status.json")"

# The development files: a program on the production library, by pkg-config.
cc -Wall -Wextra -Werror -o "$work/card_client" "$root/tests/deb/card_client.c" \
  $(pkg-config --cflags --libs kynvarlex) || fail "card_client did not build against libkynvarlex-dev"
"$work/card_client" Kyn0 || fail "card_client could not move the served card"
kill "$server"
wait "$server" && server_status=0 || server_status=$?
server=""
[ "$server_status" -eq 0 ] || fail "kynvarlex-card exited with $server_status on SIGTERM"

# ... and the consumer project, by CMake's package and by pkg-config.
for find in package pkg-config; do
  cmake -S "$root/tests/consumer" -B "$work/consumer-$find" -G Ninja -DKYN_CONSUMER_FIND=$find \
    -DKYN_EXPECTED_PREFIX=/usr >"$work/consumer-$find.log" 2>&1 &&
    cmake --build "$work/consumer-$find" >>"$work/consumer-$find.log" 2>&1 &&
    ctest --test-dir "$work/consumer-$find" --output-on-failure >>"$work/consumer-$find.log" 2>&1 || {
    cat "$work/consumer-$find.log" >&2
    fail "the consumer project failed against /usr through $find"
  }
done

echo "dpkg --purge ${packages[*]}"
dpkg --purge "${packages[@]}" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  fail "dpkg --purge failed"
}
rm -f "$marker"
for package in "${packages[@]}"; do
  if installed "$package"; then fail "$package is still installed"; fi
done
for path in /usr/bin/kynctl /usr/bin/kynvarlex-card /usr/bin/kynvarlex-demo /usr/include/kynvarlex.h; do
  [ ! -e "$path" ] || fail "$path is left after the purge"
done
if grep -q libkynvarlex <<<"$(ldconfig -p)"; then fail "the dynamic linker still knows libkynvarlex"; fi
[ -z "$(dpkg --audit)" ] || fail "dpkg --audit reports a problem: $(dpkg --audit)"
if command -v apt-get >/dev/null 2>&1; then
  apt-get check -qq >/dev/null || fail "apt-get check reports a broken system"
fi
echo "Debian packages: installed with dpkg -i, the demo, kynctl, the card server and two builds against /usr ran, and they were removed"
