#!/usr/bin/env bash
# Tries the program as a new user would with an ELM327 adapter: a simulated ELM327 on a
# pseudo-terminal (elm327_pty_adapter), the real window on a virtual display (Xvfb :78),
# driven with xdotool: type the device, Tab to the adapter box, choose ELM327, Connect, wait
# for the run, Disconnect. Pictures and files go to /tmp/quarvel-trial-<profile>.
#   bash scripts/try_elm327_on_pty.sh [genuine|old-clone]
set -u
B=${QUARVEL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build-test}
profile=${1:-genuine}
out=/tmp/quarvel-trial-$profile
rm -rf $out; mkdir -p $out/home $out/cwd
Xvfb :78 -screen 0 1024x768x24 >/dev/null 2>&1 & xpid=$!
sleep 1
export DISPLAY=:78
$B/tests/transport/elm327_pty_adapter $profile > $out/adapter.txt 2>&1 & apid=$!
sleep 0.5
pty=$(head -1 $out/adapter.txt)
echo "adapter on $pty"
(cd $out/cwd && HOME=$out/home XDG_DATA_HOME=$out/home/data $B/src/ui/quarvel > $out/quarvel.log 2>&1) & qpid=$!
sleep 4
win=$(xdotool search --onlyvisible --name "Quarvel" | head -1)
echo "window $win"

geo=$(xdotool getwindowgeometry $win); echo "$geo"
# The port selector: click into its edit field, replace the text with the device.
xdotool mousemove --window $win 560 26 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 40 "$pty"
sleep 0.3
import -window root $out/1-typed.png
# Tab to the adapter box and choose ELM327 with the arrow key.
xdotool key Tab
sleep 0.2
xdotool key Down
sleep 0.3
import -window root $out/2-chosen.png
# Connect.
xdotool mousemove --window $win 50 18 click 1
sleep 22
import -window root $out/3-after-run.png
# Disconnect.
xdotool mousemove --window $win 50 18 click 1
sleep 1
import -window root $out/4-disconnected.png
cat $out/home/.config/Quarvel/quarvel.ini 2>/dev/null
ls $out/cwd $out/home/data/Quarvel/runs 2>/dev/null
cat $out/cwd/measured_values.txt 2>/dev/null | head -5
kill $qpid; sleep 1; kill $apid; sleep 0.5; kill $xpid
