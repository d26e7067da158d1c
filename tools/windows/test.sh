#!/usr/bin/env bash
# The Windows part of the test command (tools/test.sh). Cross-builds
# kynvarlex.dll and kynvarlex-sim.dll for x86_64 and i686 with MinGW-w64, and
# runs the test suite of each build under wine: the library's suites against
# kynvarlex-sim.dll, each DLL's export table against the header's list, a
# loader test of kynvarlex.dll, on i686 the stack-cleanup check, and a smoke
# run of kynctl.exe --sim info. Then it makes the kit of each architecture
# (tools/windows/kit.sh, build/windows/kynvarlex-*-windows-*.zip) and checks
# it (tests/windows/check_kit.py).
#
# What it needs it installs with apt-get when this is a root shell with apt:
# the -posix MinGW-w64 compilers, wine (64- and 32-bit), Debian's pefile for
# the system's python3, and GoogleTest's sources, which it builds once per
# architecture. Where they cannot be had it says that the Windows checks were
# skipped and exits 0; with CI=true nothing is skipped, and a check that
# cannot run fails the command.
#
# Build trees live in build/windows/ (KYN_WINDOWS_BUILD moves them); a second
# run reuses them and the wine prefix.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=${KYN_WINDOWS_BUILD:-$root/build/windows}
prefix=$work/wineprefix
architectures=(x86_64 i686)
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS

skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "The Windows checks cannot run, and in CI they are not skipped: $*" >&2
    exit 1
  fi
  echo "Windows checks skipped: $*"
  exit 0
}

# What must be there, as "<file or command>:<Debian package>".
requirements=(
  "x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix"
  "i686-w64-mingw32-g++-posix:g++-mingw-w64-i686-posix"
  "wine:wine"
  "/usr/lib/wine/wine64:wine64"
  "/usr/lib/wine/wine:wine32:i386"
  "pefile:python3-pefile"
  "/usr/src/googletest/CMakeLists.txt:googletest"
  "/usr/include/CLI/CLI.hpp:libcli11-dev"
  "/usr/include/nlohmann/json.hpp:nlohmann-json3-dev"
  "cmake:cmake"
  "ninja:ninja-build"
  # The kit: its MSVC import libraries, and the programs that check them.
  "llvm-dlltool:llvm"
  "lld-link:lld"
  "clang:clang"
  "zip:zip"
)

present() {
  case $1 in
    pefile) /usr/bin/python3 -c "import pefile" >/dev/null 2>&1 ;;
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

missing=()
for requirement in "${requirements[@]}"; do
  present "${requirement%%:*}" || missing+=("${requirement#*:}")
done

installed_now=false
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    skip "missing ${missing[*]}; run this as root on a system with apt-get to install them"
  fi
  echo "Installing ${missing[*]}"
  log=$(mktemp)
  if ! {
    # 32-bit programs run on wine32 from Debian's i386 architecture.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    rm -f "$log"
    skip "apt-get could not install ${missing[*]}"
  fi
  rm -f "$log"
  installed_now=true
  for requirement in "${requirements[@]}"; do
    present "${requirement%%:*}" || skip "${requirement#*:} is still missing after installing it"
  done
  echo "Installed in $((SECONDS - started)) s"
fi

mkdir -p "$work"
stop_wine() { WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# A prefix made before 32-bit wine was installed cannot start 32-bit programs.
if $installed_now && [ -d "$prefix" ]; then
  stop_wine
  rm -rf "$prefix" "$prefix.kyn"
fi

# GoogleTest for MinGW, from Debian's sources, once per architecture and again
# only when those sources or the toolchain files change.
build_googletest() {
  local architecture=$1 toolchain=$2 install=$work/googletest-$1 stamp
  stamp=$( (cat /usr/src/googletest/CMakeLists.txt "$toolchain" "$root/cmake/toolchains/mingw-w64-common.cmake") | md5sum)
  if [ -f "$install/stamp" ] && [ "$(cat "$install/stamp")" = "$stamp" ]; then
    return 0
  fi
  rm -rf "$install" "$work/googletest-$architecture-build"
  {
    cmake -S /usr/src/googletest -B "$work/googletest-$architecture-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$install" &&
      cmake --build "$work/googletest-$architecture-build" &&
      cmake --install "$work/googletest-$architecture-build"
  } >"$work/googletest-$architecture.log" 2>&1 || {
    cat "$work/googletest-$architecture.log" >&2
    echo "GoogleTest did not build for $architecture" >&2
    return 1
  }
  echo "$stamp" >"$install/stamp"
}

echo "== Windows: GoogleTest for MinGW"
pids=()
for architecture in "${architectures[@]}"; do
  build_googletest "$architecture" "$root/cmake/toolchains/mingw-w64-$architecture.cmake" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

failed=()
for architecture in "${architectures[@]}"; do
  build=$work/$architecture
  echo "== Windows $architecture: build"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$architecture.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKYN_WARNINGS_AS_ERRORS=ON -DKYN_BUILD_BENCH=OFF \
    -DGTest_DIR="$work/googletest-$architecture/lib/cmake/GTest" \
    -DKYN_WINEPREFIX="$prefix" >"$work/$architecture-configure.log" 2>&1 || {
    cat "$work/$architecture-configure.log" >&2
    exit 1
  }
  cmake --build "$build" -j "$jobs"
  echo "== Windows $architecture: tests under wine"
  ctest --test-dir "$build" -j "$jobs" --timeout 300 --output-on-failure ||
    failed+=("$architecture")
  echo "== Windows $architecture: the kit, made and checked"
  if ! kit=$(bash "$root/tools/windows/kit.sh" "$build" "$work") ||
    ! /usr/bin/python3 "$root/tests/windows/check_kit.py" --wine-prefix "$prefix" "$kit"; then
    failed+=("$architecture kit")
  fi
done

echo "== Windows checks took $((SECONDS - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Windows tests failed on: ${failed[*]}" >&2
  exit 1
fi
