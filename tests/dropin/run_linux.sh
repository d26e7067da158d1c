#!/usr/bin/env bash
# The drop-in on Linux: an application linked against libkynvarlex.so, run
# unchanged with LD_LIBRARY_PATH at the drop-in folder, meets the virtual
# card of its card map, found by each rule in turn; without a map, "Kyn0" goes
# to the system as before and the application fails to open it.
#   run_linux.sh APPLICATION DROPIN_FOLDER
set -euo pipefail
app=$1
dropin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No card server of anyone else's answers for "Kyn0" here.
export KYNVARLEX_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$KYNVARLEX_RUNTIME_DIR"
unset KYNVARLEX_CARDS

write_map() { # folder
  cat >"$1/machine.toml" <<'TOML'
# The machine: X's and Y's home switches where its own are.
[axes.X]
home = -4000
[axes.Y]
home = 2500
TOML
  cat >"$1/kynvarlex-cards.toml" <<'TOML'
[cards.Kyn0]
description = "machine.toml"
clock = "virtual"
TOML
}

expect_runs() { # what, then the command
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1); then
    echo "FAIL: $what: the application failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  [ "$out" = "X 3000 Y -2000" ] || { echo "FAIL: $what: printed '$out'" >&2; exit 1; }
  echo "ok: $what"
}

mkdir "$work/app" "$work/elsewhere" "$work/lib"
cp "$app" "$work/app/app"
cp "$app" "$work/elsewhere/app"

# Nothing mapped: the production name reaches the system, where no card is.
if LD_LIBRARY_PATH=$dropin "$work/elsewhere/app" 2>/dev/null; then
  echo "FAIL: Kyn0 opened with no card map and no card" >&2
  exit 1
fi
echo "ok: without a map Kyn0 goes to the system"

write_map "$work/app"
expect_runs "the map beside the application" env LD_LIBRARY_PATH="$dropin" "$work/app/app"

expect_runs "KYNVARLEX_CARDS" \
  env KYNVARLEX_CARDS="$work/app/kynvarlex-cards.toml" LD_LIBRARY_PATH="$dropin" "$work/elsewhere/app"

cp -P "$dropin"/libkynvarlex.so.1* "$work/lib/"
write_map "$work/lib"
expect_runs "the map beside the library" env LD_LIBRARY_PATH="$work/lib" "$work/elsewhere/app"

# The application really is linked against the production library's soname.
readelf -d "$app" | grep -q 'NEEDED.*\[libkynvarlex\.so\.1\]' ||
  { echo "FAIL: the application does not need libkynvarlex.so.1" >&2; exit 1; }
readelf -d "$dropin/libkynvarlex.so.1" | grep -q 'SONAME.*\[libkynvarlex\.so\.1\]' ||
  { echo "FAIL: the drop-in's soname is not libkynvarlex.so.1" >&2; exit 1; }
echo "ok: application and drop-in agree on libkynvarlex.so.1"
