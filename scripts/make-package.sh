#!/usr/bin/env bash
# Makes the Debian package of the plug-ins and za-deess: builds in Release (in build/release, the
# folder ./build.sh uses), packs what `cmake --install` installs with CPack, and checks the package
# with lintian, which must find no error, no warning and no binary without hardening. Prints
# lintian's findings and where the package is.
#
#   scripts/make-package.sh            the package to ship, from build/release
#   scripts/make-package.sh FOLDER     from a build folder configured already, as it is (the
#                                      package test packs the test build: no second compile)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/env.sh

build="${1:-build/release}"
if (($# == 0)); then
  configure_and_build "$build" -DCMAKE_BUILD_TYPE=Release -DZA_BUILD_TESTS=OFF
else
  cmake --build "$build" --parallel "$JOBS"
fi
rm -f "$build"/za-de-esser_*.deb
(cd "$build" && timeout 900 cpack -G DEB >/dev/null)
deb=$(ls "$build"/za-de-esser_*.deb)

echo "lintian $(lintian --version | grep -o '[0-9.]*' | head -1) on $deb:"
# Every finding is shown (notes and pedantic ones too); an error or a warning fails, and so does a
# binary built without Debian's usual hardening (lintian reports that only as information).
findings="$(mktemp)"
trap 'rm -f "$findings"' EXIT
status=0
timeout 900 lintian --info --display-level '>=pedantic' --fail-on error,warning "$deb" > "$findings" 2>&1 || status=$?
cat "$findings"
if ((status != 0)); then
  echo "lintian found errors or warnings in $deb"
  exit 1
fi
if grep -E "hardening-no-(bindnow|relro|fortify-functions|pie)" "$findings"; then
  echo "a binary in $deb lacks Debian's usual hardening (above)"
  exit 1
fi
echo "lintian: no errors, no warnings, every binary hardened."
echo "Package: $(realpath "$deb")"
