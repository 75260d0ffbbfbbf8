# Shared by demo.sh and screenshot.sh: builds the launcher, lays out a game folder and an update
# server tree under build/demo/, and serves the tree with nginx on a free loopback port.
# Source it from the repository root.

DEMO_ROOT=${DEMO_ROOT:-$PWD/build/demo}
DEMO_BIN=$PWD/build/bin

demo_build() {
    scripts/deps.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target orvel-launcher cpktool orvel-demo-game
}

demo_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Re-stamps a copy of the launcher with another version (the section is 64 bytes).
demo_stamp() { # source target version
    local stamp
    stamp=$(mktemp)
    printf '%s' "$3" | head -c 63 >"$stamp"
    truncate -s 64 "$stamp"
    objcopy --update-section .orvel_version="$stamp" "$1" "$2"
    rm -f "$stamp"
}

demo_layout() {
    local game=$DEMO_ROOT/game server=$DEMO_ROOT/server work=$DEMO_ROOT/work
    rm -rf "$DEMO_ROOT"
    mkdir -p "$game/launcher" "$game/data" "$server/launcher" "$server/patch" "$server/client" "$work"

    # The game folder: launcher 1.0.0.1, its data, the game's archive, the stand-in game.
    cp "$DEMO_BIN/orvel-launcher" "$game/orvel-launcher"
    cp -r "$DEMO_BIN/launcher/." "$game/launcher/"
    cp "$DEMO_BIN/orvel-demo-game" "$game/game"
    mkdir -p "$work/system/model" "$work/system/sound"
    printf 'model a, version 1.0.0.0\n' >"$work/system/model/a.dds"
    printf 'sound, version 1.0.0.0\n' >"$work/system/sound/theme.ogg"
    "$DEMO_BIN/cpktool" create "$game/data/system.cpk" "$work/system" --compress lzo >/dev/null
    cat >"$game/config.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" ?>
<root>
    <item name="Windowed" value="1" />
    <item name="Music" value="1" />
</root>
XML

    # The update server: a newer launcher, a chain of patches, server information, a client.
    demo_stamp "$DEMO_BIN/orvel-launcher" "$server/launcher/1.0.0.2.exe" 1.0.0.2
    local v
    for v in 1.0.0.1 1.0.0.2 1.0.0.3; do
        mkdir -p "$work/patch-$v/data/system.cpk/model" "$work/patch-$v/tools"
        printf 'model a, version %s\n' "$v" >"$work/patch-$v/data/system.cpk/model/a.dds"
        printf 'new in %s\n' "$v" >"$work/patch-$v/data/system.cpk/model/b-$v.dds"
        printf 'Orvel, game data %s\n' "$v" >"$work/patch-$v/readme.txt"
        "$DEMO_BIN/cpktool" create "$server/patch/$v.cpk" "$work/patch-$v" --compress lzss >/dev/null
    done
    printf '<?xml version="1.0" encoding="UTF-8" ?>\n<root><item name="News" value="Welcome to Orvel" /></root>\n' \
        >"$server/serverinfo.xml"
    mkdir -p "$server/client/data" "$server/client/docs/read me"
    cp "$DEMO_BIN/orvel-demo-game" "$server/client/game"
    cp "$server/patch/1.0.0.3.cpk" "$server/client/data/system.cpk"
    printf 'The Orvel client\n' >"$server/client/docs/read me/notes.txt"
    demo_sign
}

# Signed updates: a key pair without a password, a signature beside every served file, and the
# public key for the game's launcher.ini (written by demo_start_nginx).
demo_sign() {
    local keys=$DEMO_ROOT/keys
    mkdir -p "$keys"
    minisign -G -W -p "$keys/minisign.pub" -s "$keys/minisign.key" >/dev/null
    find "$DEMO_ROOT/server" -type f ! -name '*.minisig' \
        -exec minisign -S -s "$keys/minisign.key" -m {} + >/dev/null
    DEMO_PUBLIC_KEY=$(sed -n 2p "$keys/minisign.pub")
}

demo_start_nginx() {
    local conf=$DEMO_ROOT/nginx
    mkdir -p "$conf/tmp"
    DEMO_PORT=$(demo_free_port)
    cat >"$conf/nginx.conf" <<CONF
user root root;
daemon on;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events { worker_connections 64; }
http {
    access_log $conf/access.log;
    default_type application/octet-stream;
    client_body_temp_path $conf/tmp;
    server {
        listen 127.0.0.1:$DEMO_PORT;
        root $DEMO_ROOT/server;
        autoindex on;
    }
}
CONF
    [ "$(id -u)" -eq 0 ] || sed -i '/^user /d' "$conf/nginx.conf"
    nginx -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf"
    for _ in $(seq 50); do
        curl -s -o /dev/null "http://127.0.0.1:$DEMO_PORT/" && break
        sleep 0.1
    done
    # The game folder's settings point at this server.
    cat >"$DEMO_ROOT/game/launcher/launcher.ini" <<INI
[Launcher]
UpdateServer=http://127.0.0.1:$DEMO_PORT
GameExe=game
GameConfig=config.xml
ServerInfo=http://127.0.0.1:$DEMO_PORT/serverinfo.xml
LocalLauncher=
LocalGame=1.0.0.0
UpdatePublicKey=${DEMO_PUBLIC_KEY:-}
INI
}

demo_stop_nginx() {
    local pidfile=$DEMO_ROOT/nginx/nginx.pid
    if [ -f "$pidfile" ]; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    fi
}

demo_ini() { # key
    sed -n "s/^$1=//p" "$DEMO_ROOT/game/launcher/launcher.ini" | tr -d '\r'
}

# Waits until no launcher holds the single-instance lock and none is being replaced.
demo_wait_launchers() {
    local lock=${XDG_RUNTIME_DIR:-/tmp/orvel-$(id -u)}/Orvel_launcher.lock
    for _ in $(seq 600); do
        if ! pgrep -f "$DEMO_ROOT/game/" >/dev/null 2>&1 &&
            { [ ! -e "$lock" ] || flock -n "$lock" true; }; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
