#!/usr/bin/env bash
# A player's session in the real window, against the reference community server with demo content:
# update, check the game, install the region, sign in through the consent page, install a mod,
# remove it, install a mod with its game copy, close. Driven by mouse clicks at the places the
# launcher draws its buttons; checked on disk and by colours on screen.
# Usage: end_to_end.sh <launcher> <community-server> <make-demo-content> <server base URL> <artefact folder>
set -euo pipefail
launcher_source=$1
server=$2
make_content=$3
server_url=$4
artefacts=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artefacts"

[[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || { echo "SKIP: the launcher was not built for a loopback server"; exit 77; }
port=${BASH_REMATCH[1]}
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/e2e-failure.png" 2>/dev/null || true
  echo "--- launcher output"; cat "$work/launcher.log" 2>/dev/null || true
  echo "--- server log"; tail -n 20 "$work/server.log" 2>/dev/null || true
  echo "--- browser log"; cat "$work/browser.log" 2>/dev/null || true
  exit 1
}
wait_for() {  # wait_for <seconds> <description> <command...>
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}

# The demo content, a copy of the launcher in a folder of its own (the update lands beside it),
# and a config folder that points at the demo game.
"$make_content" "$work/data" >/dev/null
game=$work/data/game
mkdir -p "$work/bin" "$work/config/Vortelin Launcher"
cp "$launcher_source" "$work/bin/vortelin-launcher"
printf '{"gameFolder":"%s"}' "$game" >"$work/config/Vortelin Launcher/settings.json"

# Files at 1 MB/s, as over a slow connection: the 4 MB game package takes long enough to watch its
# progress and to cancel it.
"$server" --content "$work/data/content" --host 127.0.0.1 --port "$port" --throttle 1000000 >"$work/server.log" 2>&1 &
server_pid=$!
wait_for 10 "the community server did not start" curl -fs -o /dev/null "$server_url/launcher.json"

env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work" BROWSER="$here/fake_browser.sh" \
  FAKE_BROWSER_LOG="$work/browser.log" "$work/bin/vortelin-launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!
wid=$(timeout 20 xdotool search --sync --name '^Vortelin Launcher$' | head -n 1) || fail "no window appeared"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$wid")"

click() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; sleep "${3:-0.6}"; }
shot() { import -window root -crop "760x520+$X+$Y" +repage "$artefacts/$1.png"; }
pixel() {
  convert "$artefacts/$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
shows_pixel() {  # shows_pixel <x> <y> <r,g,b>: the window shows that colour there now
  shot now
  [ "$(pixel now "$1" "$2")" = "$3" ]
}
expect_pixel() {  # expect_pixel <shot> <x> <y> <r,g,b> <what>
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: ($got) at ($2,$3), expected ($4)"
}

# 1. The server publishes launcher 1.5.0: the update card offers it (once the release check has
#    answered); "Update" saves it verified.
wait_for 20 "no update card" shows_pixel 700 280 "56,189,248"
shot e2e-1-update-card
click 673 291
wait_for 10 "the update was not saved beside the launcher" test -f "$work/bin/Vortelin-Launcher-1.5.0.exe"
cmp -s "$work/bin/Vortelin-Launcher-1.5.0.exe" "$work/data/content/files/launcher/Vortelin-Launcher-1.5.0.exe" ||
  fail "the saved launcher differs from the published one"

# 2. Check game: after the delay the state line reads "Ready to install" (a blue dot).
xdotool mousemove "$((X + 300))" "$((Y + 480))"
sleep 0.4
click 678 416 0.2
wait_for 10 "the state dot did not turn blue after Check game" shows_pixel 42 354 "56,189,248"
shot e2e-2-checked

# 3. Install region: the plugins are written, then the region entry; the state dot turns green.
click 315 416 0.2
wait_for 10 "the region was not written" grep -q "Name = Vortelin 2021.4.12" "$game/BepInEx/config/daemon.unify.cfg"
for plugin in VortelinRegions.dll VortelinNetFix.dll; do
  cmp -s "$game/BepInEx/plugins/$plugin" "$work/data/content/files/$plugin" || fail "plugin $plugin not written"
done
grep -q "IP = 127.0.0.1" "$game/BepInEx/config/daemon.unify.cfg" || fail "the region has the wrong address"
ls "$game/BepInEx/config"/daemon.unify.backup-*.cfg >/dev/null 2>&1 || fail "no backup of the region config"
xdotool mousemove "$((X + 300))" "$((Y + 480))"
wait_for 10 "the state dot did not turn green after the install" shows_pixel 42 354 "52,211,153"
shot e2e-3-region-installed

# 4. Sign in: the launcher opens the consent page in the "browser", which consents and follows the
#    redirect to the loopback callback; the session is stored.
click 657 67 0.2
wait_for 15 "the sign-in did not store a session" grep -q '"user":"demo.member"' "$work/config/Vortelin Launcher/session.json"
grep -q "Login completato" "$work/browser.log" || fail "the browser did not get the success page"

# 5. Mods tab: the member's catalog. Install the first mod, then remove it.
click 167 67 1.5
shot e2e-4-mods
click 670 279
wait_for 10 "the mod was not recorded" grep -q '"region-tools"' "$game/BepInEx/vortelin-installed.json"
grep -q '"BepInEx/plugins/RegionTools.dll"' "$game/BepInEx/vortelin-installed.json" || fail "the record misses the mod's file"
test -f "$game/BepInEx/plugins/RegionTools.dll" || fail "the mod's file is not in the game folder"
xdotool mousemove "$((X + 300))" "$((Y + 480))"
wait_for 10 "the row shows no Remove button" shows_pixel 640 268 "248,113,113"
shot e2e-5-mod-installed
click 670 279
wait_for 10 "the mod was not removed" bash -c "! grep -q region-tools '$game/BepInEx/vortelin-installed.json'"
test ! -e "$game/BepInEx/plugins/RegionTools.dll" || fail "the mod's file is still there"
test -f "$game/BepInEx/plugins/VortelinRegions.dll" || fail "removing the mod took a plugin with it"

# 6. "Install + game": the mod made for 2021.3.5 comes with its own game copy in a subfolder. The
#    game package downloads slowly: its row shows the progress and a Cancel, which ends the job and
#    leaves nothing behind; the second try goes through.
copy="$game/2021.3.5-Classic-Lobby-0.9.0"
click 670 381 0.2
wait_for 10 "no progress bar for the game package's download" shows_pixel 40 440 "56,189,248"
shot e2e-6-progress
expect_pixel e2e-6-progress 655 432 "14,22,38" "the Cancel button"
click 684 432 0.2
# The row's button is enabled (bright green) again once the job has ended.
xdotool mousemove "$((X + 300))" "$((Y + 500))"
wait_for 10 "Cancel did not end the job" shows_pixel 716 381 "52,211,153"
shot e2e-6-cancelled
wait_for 10 "a cancelled job left files behind" bash -c "[ ! -e '$copy' ] && ! ls -d '$game'/.vortelin-staging-* >/dev/null 2>&1"
click 670 381
wait_for 20 "the game copy was not recorded" grep -q '"classic-lobby"' "$copy/BepInEx/vortelin-installed.json"
test -f "$copy/Among Us.exe" || fail "the game copy has no Among Us.exe"
xdotool mousemove "$((X + 300))" "$((Y + 480))"
sleep 0.6
shot e2e-6-game-copy

# 7. Close: the window goes and the process ends with code 0.
click 739 17 0.2
for _ in $(seq 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$launcher_pid" 2>/dev/null && fail "the launcher did not exit"
set +e
wait "$launcher_pid"
code=$?
set -e
launcher_pid=""
[ "$code" = 0 ] || fail "exit code $code"
echo "end-to-end check passed"
