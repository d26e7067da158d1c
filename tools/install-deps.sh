#!/usr/bin/env bash
# Installs the Debian packages the Linux build and tests need, when they are
# missing and this is a root shell with apt; otherwise says what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ gcc clang libclang-rt-14-dev pkg-config libgtest-dev libbenchmark-dev)
# The Python package's tests, plots, and the venvs its install tests make (its build needs
# nothing beyond the standard library).
packages+=(python3-pytest python3-matplotlib python3-venv python3-pip)
# The .NET library: Mono's C# compiler and NUnit (dotnet/), and the asyncio tests.
packages+=(mono-mcs mono-runtime nunit-console libnunit-cil-dev python3-pytest-asyncio)
# kynctl: its argument parser, its JSON output and the terminal of its live-view test.
packages+=(libcli11-dev nlohmann-json3-dev tmux)
# The virtual card's description files.
packages+=(libtomlplusplus-dev)
# The record as a waveform dump: gtkwave's vcd2fst and fst2vcd read it back in the tests.
packages+=(gtkwave)
# The card server's tests as another user.
packages+=(util-linux)
# The style check and the reference (tools/check-style.sh, the docs target).
packages+=(clang-format clang-tidy doxygen)
# The Debian packages (tools/package-deb.sh): CPack's DEB generator runs file and
# dpkg-shlibdeps, and lintian checks what it made.
packages+=(dpkg-dev file lintian)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]} (install them, or run this as root)" >&2
  exit 1
fi
