#!/usr/bin/env bash
# Builds the Debian packages with CPack and checks them with lintian:
#   libkynvarlex1, libkynvarlex-sim1, libkynvarlex-dev, kynvarlex-tools
# into build/deb/packages (KYN_DEB_BUILD moves the build directory).
#
# The build is the package preset's (optimised, only what is installed) for
# /usr, without install rpaths, with Debian's hardening flags
# (dpkg-buildflags). lintian must report no error and no warning; the tags
# that remain on purpose are overridden, each with its reason, in
# packaging/debian/*.lintian-overrides, which the packages carry.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KYN_DEB_BUILD:-build/deb}
for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "package-deb: $tool is missing (tools/install-deps.sh installs it)" >&2
    exit 1
  }
done

# Debian's flags for C and C++ (hardening included), as a Debian build sets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS

# A fresh directory each time, so that flags and files from an earlier build
# never reach the packages; but only ever a build directory.
if [ -e "$build" ] && [ ! -f "$build/CMakeCache.txt" ] && [ -n "$(ls -A "$build" 2>/dev/null)" ]; then
  echo "package-deb: $build is not empty and not a build directory; choose another KYN_DEB_BUILD" >&2
  exit 1
fi
rm -rf "$build"
cmake --preset package -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON \
  -DKYN_DEBIAN_PACKAGES=ON >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >cpack.log) || {
  cat "$build/cpack.log" >&2
  exit 1
}

packages=("$build"/packages/*.deb)
echo "Built ${#packages[@]} packages in $build/packages:"
for package in "${packages[@]}"; do
  echo "  $(basename "$package"): $(dpkg-deb -f "$package" Depends)"
done

# Errors and warnings fail; informational tags are shown too.
lintian --fail-on error,warning --display-info "${packages[@]}" || {
  echo "package-deb: lintian found errors or warnings in the packages" >&2
  exit 1
}
# What the packages' overrides hold back, each with its reason in
# packaging/debian/<package>.lintian-overrides.
echo "lintian: no errors and no warnings; overridden:"
lintian --show-overrides "${packages[@]}" 2>/dev/null | grep '^O:' || true
