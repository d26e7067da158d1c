#!/usr/bin/env bash
# Builds the .NET library and runs its NUnit suite on Mono against the
# virtual card of a build tree, then the example program.
# Usage: bash dotnet/test.sh [BUILD]   (default build/dev)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/dev}" && pwd)"
out="$build/dotnet"
bash "$here/build.sh" "$out"
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KYNVARLEX_BUILD_DIR="$build" KYNVARLEX_SOURCE_DIR="$here/.."
cd "$out"
nunit-console -nologo -nodots -labels Kynvarlex.Tests.dll -xml="$out/TestResult.xml"
mono CardTour.exe >/dev/null
