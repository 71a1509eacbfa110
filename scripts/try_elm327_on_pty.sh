#!/usr/bin/env bash
# Tries the program as a new user would with an ELM327 adapter: a simulated ELM327 on a
# pseudo-terminal (tests/wine/pty_elm327_linux), the real window on a virtual display (a free
# one that Xvfb picks), driven with xdotool: type the device, Tab to the adapter box, choose
# ELM327, Connect, wait for the run, Disconnect. Pictures and files go to
# /tmp/quarvel-trial-<profile>. Everything it started is stopped when it ends, also on Ctrl-C.
#   bash scripts/try_elm327_on_pty.sh [genuine|old-clone]
set -u
B=${QUARVEL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build-test}
profile=${1:-genuine}
case "$profile" in
    genuine | old-clone) ;;
    *)
        echo "usage: $0 [genuine|old-clone]" >&2
        exit 2
        ;;
esac
out=/tmp/quarvel-trial-$profile

xpid="" apid="" qpid=""
cleanup() {
    local pid
    for pid in "$qpid" "$apid" "$xpid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rm -rf -- "$out"
mkdir -p "$out/home" "$out/cwd"

# Xvfb writes the number of the display it took to the descriptor given; its own messages go
# to the terminal as they come.
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$out/display" &
xpid=$!
for _ in $(seq 50); do
    [ -s "$out/display" ] && break
    kill -0 "$xpid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$out/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
display=$(head -n 1 "$out/display")
export DISPLAY=":$display"
echo "display $DISPLAY"

"$B/tests/wine/pty_elm327_linux" "$profile" >"$out/adapter.txt" 2>&1 &
apid=$!
sleep 0.5
pty=$(head -n 1 "$out/adapter.txt")
echo "adapter on $pty"
(cd "$out/cwd" && HOME="$out/home" XDG_DATA_HOME="$out/home/data" exec "$B/src/ui/quarvel" \
    >"$out/quarvel.log" 2>&1) &
qpid=$!
sleep 4
win=$(xdotool search --onlyvisible --name "Quarvel" | head -n 1)
[ -n "$win" ] || { echo "no Quarvel window; see $out/quarvel.log" >&2; exit 1; }
echo "window $win"

xdotool getwindowgeometry "$win"
# The port selector: click into its edit field, replace the text with the device.
xdotool mousemove --window "$win" 560 26 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 40 "$pty"
sleep 0.3
import -window root "$out/1-typed.png"
# Tab to the adapter box and choose ELM327 with the arrow key.
xdotool key Tab
sleep 0.2
xdotool key Down
sleep 0.3
import -window root "$out/2-chosen.png"
# Connect.
xdotool mousemove --window "$win" 50 18 click 1
sleep 22
import -window root "$out/3-after-run.png"
# Disconnect.
xdotool mousemove --window "$win" 50 18 click 1
sleep 1
import -window root "$out/4-disconnected.png"
cat "$out/home/.config/Quarvel/quarvel.ini" 2>/dev/null
ls "$out/cwd" "$out/home/data/Quarvel/runs" 2>/dev/null
head -n 5 "$out/cwd/measured_values.txt" 2>/dev/null
