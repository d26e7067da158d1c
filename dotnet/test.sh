#!/usr/bin/env bash
# Builds the .NET library and runs its NUnit suite on Mono against the
# virtual card of a build tree, then the example program.
# Usage: bash dotnet/test.sh [BUILD]   (default build/dev)
# The CTests build once and then run the parts side by side on what is built:
#   bash dotnet/test.sh BUILD suite NAME [NUNIT-OPTION...]   a part of the suite
#   bash dotnet/test.sh BUILD example                        the example program
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build/dev}" && pwd)"
part="${2:-all}"
out="$build/dotnet"
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KYNVARLEX_BUILD_DIR="$build" KYNVARLEX_SOURCE_DIR="$here/.."

# suite NAME [OPTION...]: the suite, or the part the options choose; its
# results in TestResult[-NAME].xml.
suite() {
  (cd "$out" && nunit-console -nologo -nodots -labels Kynvarlex.Tests.dll \
    -xml="$out/TestResult${1:+-$1}.xml" "${@:2}")
}
example() { (cd "$out" && mono CardTour.exe >/dev/null); }

case "$part" in
  all) bash "$here/build.sh" "$out" && suite "" && example ;;
  suite) suite "${@:3}" ;;
  example) example ;;
  *) echo "dotnet/test.sh: no part '$part' (suite or example)" >&2; exit 2 ;;
esac
