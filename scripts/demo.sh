#!/usr/bin/env bash
# The launcher's main job, for real: builds it, lays out a game folder and an update server
# (nginx on a free loopback port) under build/demo/, and runs the launcher in the game folder.
# It finds launcher 1.0.0.2 and replaces itself, starts again, finds patches up to 1.0.0.3,
# installs the newest into the game's archive and fetches the server information.
# With a display the window opens; without one the console front end runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo_lib.sh

demo_build
demo_layout
trap demo_stop_nginx EXIT
demo_start_nginx
echo "demo: update server http://127.0.0.1:$DEMO_PORT/ serving $DEMO_ROOT/server"
echo "demo: game folder $DEMO_ROOT/game (launcher 1.0.0.1, game data 1.0.0.0)"

cd "$DEMO_ROOT/game"
./orvel-launcher && status=0 || status=$?
echo "demo: first launcher ended with exit code $status (it hands over to the new one)"
cd - >/dev/null
demo_wait_launchers || { echo "demo: the launcher did not finish" >&2; exit 1; }

launcher=$(demo_ini LocalLauncher)
game=$(demo_ini LocalGame)
echo "demo: installed launcher $launcher, game data $game"
"$DEMO_BIN/cpktool" cat "$DEMO_ROOT/game/data/system.cpk" 'model\a.dds'
"$DEMO_BIN/cpktool" check "$DEMO_ROOT/game/data/system.cpk" >/dev/null
cat "$DEMO_ROOT/game/readme.txt"
if [ "$launcher" = 1.0.0.2 ] && [ "$game" = 1.0.0.3 ] && [ -f "$DEMO_ROOT/game/launcher/serverinfo_back.xml" ] &&
    [ ! -e "$DEMO_ROOT/game/launcher/1.0.0.3.cpk" ]; then
    echo "demo: update complete"
else
    echo "demo: update incomplete" >&2
    exit 1
fi

# The full client over the server's directory listings, in the console front end.
echo "demo: downloading the full client into $DEMO_ROOT/game/client"
(cd "$DEMO_ROOT/game" && ORVEL_UI=console ORVEL_DOWNLOAD_CLIENT=1 ./orvel-launcher </dev/null)
(cd "$DEMO_ROOT/game/client" && find . -type f | sort)
diff -r "$DEMO_ROOT/server/client" "$DEMO_ROOT/game/client" --exclude='*.minisig' >/dev/null &&
    echo "demo: client complete"
