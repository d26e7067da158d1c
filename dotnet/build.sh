#!/usr/bin/env bash
# Builds the .NET library, its tests and the example with Mono's C# compiler.
# Usage: bash dotnet/build.sh [OUT]   (default build/dotnet of the source tree)
# Writes OUT/Kynvarlex.dll (+ .config and the XML documentation),
# OUT/Kynvarlex.Tests.dll and OUT/CardTour.exe.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../build/dotnet}"
mkdir -p "$out"
nunit="$(find /usr/lib/cli -name nunit.framework.dll 2>/dev/null | head -n 1)"
mcs=(mcs -nologo -warnaserror -debug -optimize+)

python3 "$here/tools/generate.py" --check
"${mcs[@]}" -target:library -out:"$out/Kynvarlex.dll" -doc:"$out/Kynvarlex.xml" -nowarn:1591 \
  -recurse:"$here/src/*.cs"
cp "$here/src/Kynvarlex.dll.config" "$out/"
"${mcs[@]}" -target:exe -out:"$out/CardTour.exe" -r:"$out/Kynvarlex.dll" "$here/examples/CardTour/Program.cs"
"${mcs[@]}" -target:exe -out:"$out/Bench.exe" -r:"$out/Kynvarlex.dll" "$here/bench/Bench.cs"
if [ -n "$nunit" ]; then
  cp "$nunit" "$out/"
  "${mcs[@]}" -target:library -out:"$out/Kynvarlex.Tests.dll" -r:"$out/Kynvarlex.dll" -r:"$nunit" \
    -r:System.Core "$here"/tests/*.cs
fi
