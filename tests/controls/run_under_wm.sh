#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on a private Xvfb display with openbox as the window manager.
# Exits 77 (skipped) when Xvfb, openbox, xdotool or xprop is missing.
set -u
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(mktemp -d)
trap 'kill $wm $server 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
HOME="$dir" openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# openbox is ready once it has announced itself on the root window.
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "openbox did not start"; exit 1; }
    sleep 0.1
done
# The xcb platform talks to the session bus, whose library keeps a buffer until exit.
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/wm/lsan.supp"
export LSAN_OPTIONS
QT_QPA_PLATFORM=xcb "$@"
