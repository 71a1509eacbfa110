#!/usr/bin/env bash
# Builds Quarvel for release and makes its Debian package (program, desktop entry, icon, with
# its dependencies declared). Prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quarvel_install_deps

cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BUILD_TESTS=OFF >&2
cmake --build build-pkg -j "$(nproc)" --target quarvel >&2
rm -f build-pkg/quarvel_*.deb
(cd build-pkg && cpack -G DEB >&2)
ls build-pkg/quarvel_*.deb
