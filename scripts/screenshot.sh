#!/usr/bin/env bash
# Runs the launcher window under Xvfb against the demo update server and writes a PNG of the
# window once the update has finished.
#   scripts/screenshot.sh [output.png]      (default: docs/screenshot.png)
#
# The demo comes from scripts/demo_lib.sh as it is: it builds into build/, lays out the game
# folder $DEMO_ROOT/game (default build/demo/game) with launcher 1.0.0.1 and game data 1.0.0.0,
# and serves the update server tree with nginx. This script relies only on that folder, on
# launcher/launcher.ini there recording LocalGame, and on the update reaching game data 1.0.0.3
# (the launcher replaces itself once on the way). The virtual screen is exactly 1024 x 600, so
# the centred window fills it and the root window is the window's picture.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screenshot.png}")
source scripts/demo_lib.sh

demo_build
demo_layout

display=
for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=:$n
        break
    fi
done
[ -n "$display" ] || { echo "screenshot: no free X display" >&2; exit 1; }

xvfb_pid=
cleanup() {
    # Ending the X server ends the window (its display is gone); then nginx.
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    demo_wait_launchers || true
    demo_stop_nginx
}
trap cleanup EXIT
demo_start_nginx

Xvfb "$display" -screen 0 1024x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done

(cd "$DEMO_ROOT/game" && DISPLAY=$display ORVEL_UI=gui QT_QPA_PLATFORM=xcb ./orvel-launcher \
    >"$DEMO_ROOT/launcher.log" 2>&1 &)

for _ in $(seq 600); do
    if [ "$(demo_ini LocalGame)" = 1.0.0.3 ] && [ -f "$DEMO_ROOT/game/launcher/serverinfo_back.xml" ]; then
        break
    fi
    sleep 0.1
done
if [ "$(demo_ini LocalGame)" != 1.0.0.3 ]; then
    echo "screenshot: the update did not finish; see $DEMO_ROOT/launcher.log" >&2
    exit 1
fi
sleep 1.5 # the window shows the final status and the enabled start button
mkdir -p "$(dirname "$out")"
import -display "$display" -window root "$out"
echo "screenshot: $out"
