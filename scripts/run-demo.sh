#!/usr/bin/env bash
# The demo: builds the launcher for a local community server, makes the demo content, serves it
# on 127.0.0.1:47631 and starts the launcher with its settings in a demo folder. Every run starts
# from fresh demo content, a fresh game folder and a fresh launcher config.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/setup.sh

# The sign-in listener's port lies in Linux's range for outgoing connections; reserve it so an
# unrelated connection cannot hold it.
if [ "$(id -u)" -eq 0 ]; then sysctl -q -w net.ipv4.ip_local_reserved_ports=41720 || true; fi

build=build/demo
port=47631
server_url=http://127.0.0.1:$port
# The demo build trusts the demo release key (published with the source, so never a players' build)
# and wants its sign-in state back, as every build does by default.
demo_key=$(sed -n 2p tools/demo_content/demo_release_key.pub)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTELIN_BUILD_TESTS=ON \
  -DVORTELIN_SERVER_URL="$server_url" -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1 \
  -DVORTELIN_RELEASE_KEYS="$demo_key" -DVORTELIN_REQUIRE_SIGN_IN_STATE=ON
cmake --build "$build" --target vortelin-launcher community-server make-demo-content

data=$root/$build/demo-data
config=$root/$build/demo-config
server_log=$root/$build/community-server.log
rm -rf "$data" "$config"
"$build/tools/make-demo-content" "$data"

# The launcher reads APPDATA first; without it, XDG_CONFIG_HOME. Point it at the demo game folder.
mkdir -p "$config/Vortelin Launcher"
game=$data/game
game_json=${game//\\/\\\\}
game_json=${game_json//\"/\\\"}
printf '{"gameFolder":"%s"}' "$game_json" >"$config/Vortelin Launcher/settings.json"

if curl -s -o /dev/null "$server_url/"; then
  echo "Error: something already answers on port $port; stop it and run the demo again." >&2
  exit 1
fi
"$build/tools/community-server" --content "$data/content" --host 127.0.0.1 --port "$port" >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do
  curl -fs -o /dev/null "$server_url/launcher.json" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if ! curl -fs -o /dev/null "$server_url/launcher.json"; then
  echo "Error: the community server did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi

cat <<EOF

Vortelin demo
  community server  $server_url   (log: $server_log)
  game folder       $game   (Among Us 2021.4.12, Region Tools 1.1.0 installed)
  home folder       $data/home   (a Steam library with another copy of the game)
  launcher config   $config/Vortelin Launcher

Things to try:
  1. Region tab: the folder reads "Ready to install"; "Install region" downloads the
     community's plugins into BepInEx/plugins and writes the region into BepInEx/config.
  2. The update card offers launcher 1.5.0, signed with the demo key; "Update" checks the
     signature, saves it next to the launcher and says how to switch to it. Start the launcher
     a second time: the running window comes to the front instead of a second one.
  3. Add "x" to the folder and press "Check game": the copy in the demo home's Steam library
     is offered; one click takes it, and "Play" opens steam://rungameid/945360.
  4. Mods tab: signed out, only "Region Tools" is listed, with "Update" from 1.1.0 to 1.2.0;
     once updated, its row offers "Roll back to 1.1.0". "Copy report" beside the tabs puts a
     report for the community's support people on the clipboard.
  5. "Sign in with Discord": a consent page opens in the browser. Authorize as demo.member
     (Member) or demo.moderator (Member, Moderator); the Mods tab then lists more mods.
     "Classic Lobby" is made for 2021.3.5: "Install + game" brings its own game copy, and the
     row then says where it went.
  6. Edit $data/content/users.json (give demo.member the role "Moderator"),
     then press "Refresh" in the launcher.
EOF

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || ! command -v xdg-open >/dev/null; then
  cat <<EOF

No browser found. Press "Sign in with Discord", then "Copy sign-in link" beside "Waiting...",
and finish the sign-in from another terminal with the link pasted in (310000000000000002 is
demo.member, ...03 demo.moderator, ...01 demo.newcomer):
  url='<the copied link>'
  curl -s "\$(curl -s -o /dev/null -w '%{redirect_url}' "\$url&user=310000000000000002")"
EOF
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "No display found: the launcher needs a desktop session (DISPLAY or WAYLAND_DISPLAY)."
fi
echo

# HOME is the demo home, so the launcher finds the Steam library there (and not the real one), and
# its download cache there too, with the kept package of the demo game's Region Tools.
env -u APPDATA -u XDG_CACHE_HOME XDG_CONFIG_HOME="$config" HOME="$data/home" "$build/src/vortelin-launcher"
