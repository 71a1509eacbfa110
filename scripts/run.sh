#!/usr/bin/env bash
# Builds Quarvel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quarvel_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target quarvel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat <<'MSG'
Quarvel is built, but there is no display to show its window on (neither DISPLAY nor
WAYLAND_DISPLAY is set). Start it from a desktop session, or under a virtual display:
    sudo apt-get install xvfb && xvfb-run -s "-screen 0 1024x768x24" build/src/ui/quarvel
MSG
    exit 1
fi
exec build/src/ui/quarvel
