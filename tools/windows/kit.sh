#!/usr/bin/env bash
# Makes the Windows kit of one architecture from a MinGW-w64 cross build:
#   bash tools/windows/kit.sh BUILD_DIR [OUTPUT_DIR]
# writes OUTPUT_DIR/kynvarlex-<version>-windows-<x64|x86>.zip (OUTPUT_DIR
# defaults to BUILD_DIR/..), one top folder of the same name holding:
#   bin/      the two DLLs and kynctl.exe
#   include/  the public headers
#   lib/      the MinGW import libraries (.dll.a), the MSVC import libraries
#             (.lib), the module definition files, the CMake package and the
#             pkg-config files
#   docs/     the user pages
# and README.md (what is where, and how to link; tools/windows/kit-README.md),
# CHANGELOG.md and LICENSE.txt.
# BUILD_DIR is a configured and built cross build (docs/windows.md). The MSVC
# import libraries are made here by llvm-dlltool from the definition files
# the build generated: the plain one on x64, on x86 the decorated one, so
# that each "_Name@bytes" an MSVC compiler asks for resolves to the DLL's
# plain "Name". tests/windows/check_kit.py checks a kit.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || {
  echo "usage: $0 BUILD_DIR [OUTPUT_DIR]" >&2
  exit 2
}
build=$(cd "$1" && pwd)
output=${2:-$build/..}
mkdir -p "$output"
output=$(cd "$output" && pwd)

for tool in cmake llvm-dlltool llvm-readobj zip; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "kit: $tool is missing (Debian packages cmake, llvm, zip)" >&2
    exit 1
  }
done
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ -f "$build/CMakeCache.txt" ] || {
  echo "kit: $build is not a configured build directory" >&2
  exit 1
}
version=$(cache_value CMAKE_PROJECT_VERSION)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/install
cmake --install "$build" --prefix "$stage" --strip >/dev/null
[ -f "$stage/bin/kynvarlex.dll" ] || {
  echo "kit: $build installs no bin/kynvarlex.dll: it is not a Windows build" >&2
  exit 1
}
# The architecture is the DLLs'.
case $(llvm-readobj --file-headers "$stage/bin/kynvarlex.dll" | sed -n 's/^Format: //p') in
  COFF-x86-64) architecture=x64 machine=i386:x86-64 bits=64 ;;
  COFF-i386) architecture=x86 machine=i386 bits=32 ;;
  *)
    echo "kit: $build builds DLLs for neither x64 nor x86" >&2
    exit 1
    ;;
esac
name=kynvarlex-$version-windows-$architecture
kit=$work/$name

mkdir -p "$kit/bin" "$kit/include" "$kit/lib" "$kit/docs"
cp "$stage"/bin/kynvarlex.dll "$stage"/bin/kynvarlex-sim.dll "$stage"/bin/kynctl.exe "$kit/bin/"
cp "$stage"/include/*.h "$stage"/include/*.hpp "$kit/include/"
cp "$stage"/lib/lib*.dll.a "$stage"/lib/*.def "$kit/lib/"
cp -r "$stage"/lib/cmake "$stage"/lib/pkgconfig "$kit/lib/"

# The MSVC import libraries.
for library in kynvarlex kynvarlex-sim; do
  if [ "$architecture" = x86 ]; then
    llvm-dlltool -m "$machine" -k -d "$kit/lib/$library-decorated.def" -D "$library.dll" \
      -l "$kit/lib/$library.lib"
  else
    llvm-dlltool -m "$machine" -d "$kit/lib/$library.def" -D "$library.dll" -l "$kit/lib/$library.lib"
  fi
done

cp "$root"/docs/*.md "$kit/docs/"
cp "$root/LICENSE" "$kit/LICENSE.txt"
cp "$root/CHANGELOG.md" "$kit/CHANGELOG.md"
# The README of this architecture: lines marked "x86:" belong to the x86 kit only.
if [ "$architecture" = x86 ]; then keep='s/^x86://'; else keep='/^x86:/d'; fi
sed -e "$keep" -e "s/@VERSION@/$version/g" -e "s/@ARCHITECTURE@/$architecture/g" \
  -e "s/@BITS@/$bits/g" \
  "$root/tools/windows/kit-README.md" >"$kit/README.md"

rm -f "$output/$name.zip"
(cd "$work" && zip -q -r -X "$output/$name.zip" "$name")
echo "$output/$name.zip"
