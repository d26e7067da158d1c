#!/usr/bin/env bash
# The .NET benchmark: each call through KynCard and through the raw DllImport
# beside the same call in a C loop, in one process on one bare virtual card.
# Usage: bash dotnet/bench/run.sh [BUILD]   (default build/release, else build/dev)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="${1:-}"
if [ -z "$build" ]; then
  build="$root/build/release"
  [ -f "$build/libkynvarlex-sim.so.1" ] || build="$root/build/dev"
fi
build="$(cd "$build" && pwd)"
out="$build/dotnet-bench"
bash "$here/../build.sh" "$out" >/dev/null
cc -O2 -shared -fPIC -I"$root/include" -o "$out/libkynbench_c.so" "$here/c_loop.c" \
   -L"$build" -l:libkynvarlex-sim.so.1
cd "$out"
LD_LIBRARY_PATH="$out:$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" mono --optimize=all Bench.exe
