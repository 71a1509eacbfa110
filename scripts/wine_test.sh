#!/usr/bin/env bash
# Builds Quarvel's core, its Qt-free tests and the link benchmark for Windows with MinGW-w64
# and runs them under Wine, headless, in a private Wine prefix inside the build directory:
#   - every Windows test program through CTest (the save on Wine's file system among them);
#   - the registry walk against Wine's registry, with the COM ports Wine maps as the answer;
#   - a whole connection over a COM port that Wine maps to a pseudo-terminal, with the unit
#     played on the Linux side by pty_unit_linux from the native build;
#   - link_bench, for the overshoot of WaitMs on Wine's clock.
#
#   bash scripts/wine_test.sh [native build dir with tests/wine/pty_unit_linux, default build-test]
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=${1:-build-test}
build=build-mingw
jobs=$(nproc)
started=$(date +%s)

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    --toolchain cmake/mingw-w64-x86_64.cmake -DQUARVEL_BUILD_UI=OFF
cmake --build "$build" -j "$jobs"
cmake --build "$native_build" -j "$jobs" --target pty_unit_linux

# Headless and quiet: no display, no debug channels, nothing of the user's own Wine.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$PWD/$build/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1
    "$wineserver" --wait
fi

# The unit on the master side of a pseudo-terminal; Wine maps COM12 to its slave (a number
# above 9, which Windows reaches only as \\.\COM12). Wine makes its dosdevices/comN links and
# the serial device map from HKLM\Software\Wine\Ports when its server starts.
unit_output=$(mktemp)
"$native_build/tests/wine/pty_unit_linux" >"$unit_output" 2>"$build/pty-unit.log" &
unit_pid=$!
cleanup() {
    kill "$unit_pid" 2>/dev/null || true
    wait "$unit_pid" 2>/dev/null || true
    rm -f "$unit_output"
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$unit_output" ] && break; sleep 0.1; done
unit_pty=$(head -n1 "$unit_output")
[ -n "$unit_pty" ] || { echo "the unit made no pseudo-terminal" >&2; exit 1; }
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$unit_pty" /f >/dev/null
"$wineserver" -k 2>/dev/null || true
"$wineserver" --wait
# One server for the whole run, kept until the cleanup ends it: a server that shuts down
# between two test programs can drop the next one's connection ("recvmsg: Connection reset
# by peer"). When it is ended it writes thousands of lines of its objects; they go to its own
# log, not to the run's.
"$wineserver" -p >"$build/wineserver.log" 2>&1

# What Wine maps, seen from the Linux side and from Wine's own registry tool.
device_map=$("$wine" reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' | tr -d '\r' |
    awk '$2 == "REG_SZ" { print $3 }' | paste -sd, -)
mapped=$(find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' -printf '%f\n' |
    tr '[:lower:]' '[:upper:]' | sort -V | paste -sd, -)
echo "Wine maps: $(ls -l "$WINEPREFIX"/dosdevices/com* | awk '{ print $(NF-2), $(NF-1), $NF }' | paste -sd' ' -)"
echo "Wine's serial device map: $device_map"

export QUARVEL_EXPECTED_COM_PORTS="$mapped" QUARVEL_EXPECTED_DEVICE_MAP="$device_map"
export QUARVEL_UNIT_COM_PORT=COM12
# Wine sets a rate only from its table on a pseudo-terminal (see the connection test).
export QUARVEL_UNIT_BAUD=${QUARVEL_UNIT_BAUD:-9600}
status=0
ctest --test-dir "$build" --output-on-failure -V >"$build/wine-ctest.log" 2>&1 || status=$?
grep -E 'at 10400 baud|\[  (PASSED|FAILED|SKIPPED) |tests passed|Wine limit' "$build/wine-ctest.log" || true
if [ "$status" -ne 0 ]; then
    tail -n 200 "$build/wine-ctest.log"
    echo "What the unit heard:"
    tail -n 50 "$build/pty-unit.log"
    exit "$status"
fi

echo "link_bench under Wine:"
# Figures, not a test: a Demo connection that fails on Wine's timers is reported, not fatal.
"$wine" "$build/bench/link_bench.exe" "${QUARVEL_WINE_BENCH_SECONDS:-10}" ||
    echo "(link_bench ended with status $?)"
echo "MinGW build and Wine run took $(($(date +%s) - started)) s"
