#!/usr/bin/env bash
# Makes the Debian package of the plug-ins and za-deess: builds in Release (in build/release, the
# folder ./build.sh uses), packs what `cmake --install` installs with CPack, and checks the package
# with lintian, which must find no error. Prints lintian's findings and where the package is.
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
# Every finding is shown (warnings and notes too); only an error fails.
if ! timeout 900 lintian --info --display-level '>=pedantic' --fail-on error "$deb"; then
  echo "lintian found errors in $deb"
  exit 1
fi
echo "lintian: no errors."
echo "Package: $(realpath "$deb")"
