#!/bin/bash
# Runs a window test on a real X screen of a given size (Xvfb) with the
# openbox window manager, which frames the window as desktops do. With
# QT_SCALE_FACTOR=2, a screen of 1920x1200 is one of 960x600 to the window.
# Usage: on-screen.sh WIDTHxHEIGHT COMMAND [ARGS...]
set -u
size=$1
shift
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 600); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.05
done
wmctrl -m >/dev/null 2>&1 || { echo "openbox did not start: $(cat "$work/openbox.log")" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
