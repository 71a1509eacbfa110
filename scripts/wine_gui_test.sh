#!/usr/bin/env bash
# Builds and packs the Windows program (scripts/package_windows.sh), starts the packed
# quarvel.exe under Wine on a virtual display that this script starts and ends (Xvfb), in a
# private Wine prefix (build-win/wineprefix-gui), and drives it as a user would, with real key
# and mouse events (xdotool). What the window shows is read from screenshots
# (tests/wine/window_look_linux), from the files the program writes, from the X window
# titles, and from what the units on the COM ports heard:
#   - the main window: its title and its 700 x 400 client area; the Disconnected look;
#   - the port selector: exactly the COM ports Wine maps, then Demo;
#   - the Info dialog opens and closes;
#   - Demo (with ELM327 chosen) connects and times a run: the finished look (green lamp,
#     "Connected.", the PID line, the time in black, the disabled captions legible by 3:1),
#     measured_values.txt in the working directory (CR LF, the samples, the finish line) and
#     the same run kept in the user's application-data folder and in its runs index; the
#     user's profile has letters outside ASCII ("Jürgen Groß"), and nothing is kept in a
#     folder of another spelling beside it; Disconnect: the lamp red;
#   - COM12, a K-line unit on a pseudo-terminal (tests/wine/pty_unit_linux): Wine cannot set
#     10400 baud there, so Connect must end in the "Error" box, and Disconnect recovers; with
#     ELM327 chosen the unit hears the link's bytes: the entry is that port;
#   - COM13, an ELM327 with a CAN car on a pseudo-terminal (tests/wine/pty_elm327_linux):
#     Connect, the Connected look with the PID line, the adapter polled for the speed;
#   - closing the window ends the process.
#
#   bash scripts/wine_gui_test.sh [native build dir, default build-test]
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=${1:-build-test}
started=$(date +%s)

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

zip=$(bash scripts/package_windows.sh | tail -n 1)
cmake --build "$native_build" -j "$(nproc)" --target pty_unit_linux pty_elm327_linux window_look_linux
look=$native_build/tests/wine/window_look_linux

out=$PWD/build-win/wine-gui
rm -rf "$out"
mkdir -p "$out/work"
unzip -q "$zip" -d "$out"
exe=$(find "$out" -name quarvel.exe | head -n 1)
workdir=$out/work

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$PWD/build-win/wineprefix-gui"
# The Windows user has a name outside ASCII, as most of Europe has, and outside what UTF-8
# bytes read in the ANSI code page give: a path taken through narrow text lands in
# "C:\users\JÃ¼rgen GroÃŸ". Wine names the profile (C:\users\<name>) after $USER, making its
# folder when it is first used.
profile_name="Jürgen Groß"
export USER=$profile_name
profile=$WINEPREFIX/drive_c/users/$profile_name
unset WAYLAND_DISPLAY

pids=()
display_pid=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    "$wineserver" -k 2>/dev/null || true
    if [ -n "$display_pid" ]; then
        kill "$display_pid" 2>/dev/null || true
        wait "$display_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# The virtual display: Xvfb picks a free display number and writes it to the pipe.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
display_pid=$!
read -r -t 10 -u "$display_fd" display_number || { echo "Xvfb did not start" >&2; exit 1; }
exec {display_fd}<&-
export DISPLAY=:$display_number

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1
    "$wineserver" --wait
fi
# Every run starts without runs or settings of an earlier one.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/{Roaming,Local}/Quarvel

# The two units on pseudo-terminals; Wine maps COM12 and COM13 to their slaves when its server
# starts.
# Started in this shell (not in a command substitution's subshell), so that the cleanup
# knows their process ids and ends them.
start_unit() {  # program log: the slave's path goes to $out/<log>.pty
    "$native_build/tests/wine/$1" >"$out/$2.pty" 2>"$out/$2" &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$out/$2.pty" ] && break; sleep 0.1; done
}
start_unit pty_unit_linux kline-unit.log
start_unit pty_elm327_linux elm327-unit.log
kline_pty=$(head -n 1 "$out/kline-unit.log.pty")
elm_pty=$(head -n 1 "$out/elm327-unit.log.pty")
[ -n "$kline_pty" ] && [ -n "$elm_pty" ] || { echo "a unit made no pseudo-terminal" >&2; exit 1; }
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$kline_pty" /f >/dev/null
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM13 /t REG_SZ /d "$elm_pty" /f >/dev/null
"$wineserver" -k 2>/dev/null || true
"$wineserver" --wait
# One persistent server for the whole run; what it prints when it is ended goes to its log.
"$wineserver" -p >"$out/wineserver.log" 2>&1
# The ports the selector must offer, in the registry's order (the program reads the serial
# device map), then Demo.
mapfile -t ports < <("$wine" reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' | tr -d '\r' |
    awk '$2 == "REG_SZ" { print $3 }')
ports+=(Demo)
echo "Wine's serial device map: ${ports[*]}"
index_of() {
    local i
    for i in "${!ports[@]}"; do [ "${ports[$i]}" = "$1" ] && { echo "$i"; return; }; done
    echo "$1 is not among the ports Wine maps" >&2
    exit 1
}

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
screenshot() {  # name -> prints the picture's path
    local picture=$out/$1.png
    import -window root "$picture"
    echo "$picture"
}
wait_for() {  # seconds command... : true once the command succeeds
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}
visible_window() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
expect_look() {  # name look: the window shows it within 10 s (a busy machine repaints late)
    local picture report deadline=$(($(date +%s) + 10))
    while :; do
        picture=$(screenshot "$1")
        report=$("$look" "$picture" "$window_x" "$window_y" "$2") && break
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "$report"
            fail "the window does not show the $2 look ($picture)"
            return
        fi
        sleep 0.5
    done
    grep -v 'window background' <<<"$report"
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# A box or dialog (no window manager: the click gives it the keyboard) answered with Return,
# which presses its focused OK button.
answer_with_return() {  # title
    local box
    box=$(xdotool search --onlyvisible --name "^$1\$" | head -n 1)
    # Without a window manager the keyboard goes to the window under the pointer.
    xdotool mousemove --window "$box" 8 8 click 1
    sleep 0.5
    xdotool key Return
    wait_for 5 bash -c "! xdotool search --onlyvisible --name '^$1\$' >/dev/null 2>&1"
}
# Controls by the window's design (client coordinates).
connect_button=(53 18)
port_field=(560 26)
info_button=(652 26)
adapter_box=(536 390)

press() {  # key count
    local keys=() i
    for ((i = 0; i < $2; i++)); do keys+=("$1"); done
    [ "$2" -eq 0 ] || xdotool key --delay 30 "${keys[@]}"
}
select_port() {  # index: Up to the first entry, then Down to the index
    click "${port_field[@]}"
    press Up $((${#ports[@]} + 1))
    press Down "$1"
    sleep 0.3
}
choose_adapter() {  # elm327|kline: the mouse wheel on the box, no list popped up
    local button=4
    [ "$1" = elm327 ] && button=5
    xdotool mousemove --window "$window" "${adapter_box[@]}" click --repeat 2 --delay 100 "$button"
    sleep 0.3
}
expect_kept() {  # port elm327|kline, after a connection on the port
    local value="K-line cable" key
    [ "$2" = elm327 ] && value=ELM327
    # The choice is kept for a port once a connection has opened it (QSettings writes the
    # port's name in base64); a port without an entry has the K-line cable.
    key=$(printf '%s' "$1" | base64 | sed 's/=/%3D/g')
    wait_for 10 adapter_kept "$key" "$value" || fail "$value was not kept for $1"
}
adapter_kept() {  # key value
    local settings
    settings=$(tr -d '\r' 2>/dev/null <"$profile/AppData/Local/Quarvel/quarvel.ini" || true)
    grep -q -x -F "$1=$2" <<<"$settings" ||
        { [ "$2" = "K-line cable" ] && ! grep -q -F "$1=" <<<"$settings"; }
}
port_text() {  # a fingerprint of what the port selector shows
    local picture
    # Tab takes the focus to the next control, so that the selector's blinking text cursor
    # is not in the picture; Shift+Tab gives it back.
    xdotool key Tab
    sleep 0.8  # time to repaint, also on a busy machine
    picture=$(screenshot port)
    xdotool key shift+Tab
    convert "$picture" -crop "45x13+$((window_x + 539))+$((window_y + 20))" -depth 8 rgb:- | md5sum | cut -c1-32
    rm -f "$picture"
}

# --- Start-up ------------------------------------------------------------------------------
title="Quarvel - Acceleration measurement"
cd "$workdir"
launched=$(date +%s%N)
"$wine" "$exe" >"$out/quarvel.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
cd - >/dev/null
wait_for 60 visible_window "^$title\$" || { fail "no window titled \"$title\""; exit 1; }
startup_ms=$((($(date +%s%N) - launched) / 1000000))
window=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/window_/')"
echo "Window \"$title\" after $startup_ms ms: ${window_WIDTH} x ${window_HEIGHT} at $window_X,$window_Y"
window_x=$window_X
window_y=$window_Y
[ "$window_WIDTH" = 700 ] && [ "$window_HEIGHT" = 400 ] || fail "client area ${window_WIDTH} x ${window_HEIGHT}, not 700 x 400"
expect_look start disconnected

# --- The port selector -----------------------------------------------------------------------
select_port 0
seen=()
for i in $(seq 0 ${#ports[@]}); do
    seen+=("$(port_text)")
    xdotool key Down
done
distinct=$(printf '%s\n' "${seen[@]:0:${#ports[@]}}" | sort -u | wc -l)
if [ "$distinct" -ne "${#ports[@]}" ] || [ "${seen[${#ports[@]}]}" != "${seen[$((${#ports[@]} - 1))]}" ]; then
    fail "the port selector does not hold ${#ports[@]} entries (${ports[*]}): $distinct different texts"
else
    echo "Port selector: ${#ports[@]} entries, as many as Wine maps COM ports plus Demo"
fi

# --- Info ------------------------------------------------------------------------------------
click "${info_button[@]}"
if wait_for 10 visible_window '^Info$'; then
    screenshot info >/dev/null
    if answer_with_return Info; then
        echo "Info dialog opened and closed"
    else
        fail "the Info dialog did not close on Return"
    fi
else
    fail "no Info dialog"
fi

# --- Demo: a timed run -----------------------------------------------------------------------
select_port "$(index_of Demo)"
choose_adapter elm327
demo_started=$(date +%s)
click "${connect_button[@]}"
values=$workdir/measured_values.txt
if wait_for 90 test -f "$values"; then
    echo "Demo: measured_values.txt after $(($(date +%s) - demo_started)) s"
    sleep 0.5
    expect_look demo-finished finished
    # CR LF line ends; "ms;km/h", then time;speed lines from 0.00 on, never back in time, the
    # speed below 100 until the last line, which holds the finish (100 km/h or more). The first
    # sample is taken in the pass that starts the clock: at 0.00 s unless the machine is busy.
    awk 'BEGIN { RS = "\n" }
         !/\r$/ { print "line " NR " does not end in CR LF"; bad = 1 }
         { sub(/\r$/, "") }
         NR == 1 { if ($0 != "ms;km/h") { print "header: " $0; bad = 1 }; next }
         !/^[0-9]+[.,][0-9][0-9];[0-9]+$/ { print "line " NR ": " $0; bad = 1; next }
         { split($0, f, ";"); sub(/,/, ".", f[1]); t = f[1] + 0; v = f[2] + 0
           if (NR == 2 && t >= 1) { print "the first sample is at " t " s"; bad = 1 }
           if (t < last) { print "line " NR " goes back in time"; bad = 1 }
           if (prev >= 100) { print "a sample after the finish, line " NR; bad = 1 }
           last = t; prev = v; n++ }
         END { if (n < 50) { print n " samples"; bad = 1 }
               if (prev < 100) { print "no finish line: the last speed is " prev; bad = 1 }
               if (last < 5 || last > 15) { print "a 0-100 km/h time of " last " s"; bad = 1 }
               if (!bad) printf "  %d lines, finish %s s at %d km/h\n", n + 1, last, prev
               exit bad }' "$values" || fail "measured_values.txt is not a whole run"
    runs=$profile/AppData/Roaming/Quarvel/runs
    kept=$(find "$runs" -name 'run-*.txt' 2>/dev/null || true)
    # The run file is the measured values file and a last line naming the connection's log.
    if [ "$(wc -l <<<"$kept")" -eq 1 ] && [ -n "$kept" ] &&
        cmp -s <(grep -v '^log;' "$kept") "$values"; then
        echo "  kept as ${kept#"$WINEPREFIX"/}"
        # The Runs window lists what the index in the same folder holds (its line is written
        # after the run file).
        wait_for 10 grep -qsF "$(basename "$kept")" "$runs/runs.csv" ||
            fail "the runs index in $runs does not list $(basename "$kept")"
    else
        fail "the run is not kept in $runs (found: ${kept:-nothing})"
    fi
    # Nothing of the program's in a profile of another spelling.
    elsewhere=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 ! -name "$profile_name" \
        -exec find {} -path '*/Quarvel/*' \; 2>/dev/null || true)
    [ -z "$elsewhere" ] || fail "files kept outside the user's profile: $elsewhere"
else
    fail "Demo wrote no measured_values.txt within 90 s"
    screenshot demo-unfinished >/dev/null
fi
click "${connect_button[@]}"  # Disconnect
sleep 1
expect_look demo-disconnected disconnected
expect_kept Demo elm327

# --- COM12: a K-line unit on a pseudo-terminal -----------------------------------------------
select_port "$(index_of COM12)"
choose_adapter kline
click "${connect_button[@]}"
if wait_for 15 visible_window '^Error$'; then
    echo "COM12 with the K-line cable: refused (Wine sets no 10400 baud on a pseudo-terminal)"
    screenshot kline-refused >/dev/null
    answer_with_return Error || fail "the Error box did not close on Return"
else
    fail "COM12 with the K-line cable at 10400 baud was not refused under Wine"
fi
# A refused port leaves the window ready to Connect again.
sleep 1
expect_look kline-disconnected disconnected
expect_kept COM12 kline  # refused: nothing kept
# The entry is the K-line unit's port: with ELM327 chosen (a table rate) the port opens, and
# the unit hears the link's first bytes. Disconnect ends the attempt.
choose_adapter elm327
click "${connect_button[@]}"
if wait_for 15 grep -q '^tester: ' "$out/kline-unit.log"; then
    echo "COM12 leads to the K-line unit's pseudo-terminal: it heard $(grep -c '^tester: [0-9a-f]' "$out/kline-unit.log") byte(s)"
else
    fail "nothing reached the K-line unit through COM12"
fi
click "${connect_button[@]}"  # Disconnect
sleep 1
visible_window '^Error$' && { fail "an Error box after Disconnect on COM12"; answer_with_return Error || true; }
expect_look kline-elm327-disconnected disconnected
expect_kept COM12 elm327

# --- COM13: an ELM327 on a pseudo-terminal ---------------------------------------------------
select_port "$(index_of COM13)"
choose_adapter elm327
click "${connect_button[@]}"
if wait_for 60 grep -q '^computer: 010D' "$out/elm327-unit.log"; then
    sleep 0.5
    echo "COM13 with ELM327: polled for the speed after: $(grep '^computer:' "$out/elm327-unit.log" |
        sed 's/^computer: //' | grep -v '^010D' | paste -sd' ' -)"
    expect_look elm327-connected connected
else
    fail "the ELM327 on COM13 was never asked for the speed"
    tail -n 20 "$out/elm327-unit.log" >&2
fi
click "${connect_button[@]}"  # Disconnect
sleep 1
expect_look elm327-disconnected disconnected
expect_kept COM13 elm327

# --- Closing the window ends the program -----------------------------------------------------
click 300 240  # the chart: the window has the focus, no control reacts
xdotool key alt+F4
if wait_for 15 bash -c "! kill -0 $program_pid 2>/dev/null"; then
    echo "Closing the window ended the program"
else
    fail "the program still runs 15 s after its window was closed"
fi

echo "Screenshots and the units' logs: $out"
echo "Windows program under Wine: $failures failure(s), $(($(date +%s) - started)) s in all"
[ "$failures" -eq 0 ]
