#!/usr/bin/env bash
# "Get ready" in the real window, against the reference community server with the demo content:
# signed in as the demo moderator, the Mods tab shows the community's set "Friday night" and what
# the demo game lacks for it (the region, Staff Tools, Region Tools' update); a mod of the player's
# own that the set does not name is listed. One press of Get ready brings the folder to the set in
# one job: the record is the set plus the player's own mod, the region is installed, and the card
# and the Region tab say "Ready for Friday night"; with "also remove mods not in the set" ticked a
# second press leaves the set alone. "Copy set code" puts the folder's set on the clipboard; a
# pasted code naming a version the server no longer serves is named and changes nothing. Checked on disk, in the launcher's log and by colours on screen.
# Usage: sets_check.sh <launcher> <community-server> <make-demo-content> <server base URL> <artefact folder>
set -euo pipefail
launcher=$1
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
clipboard_pid=""
cleanup() {
  [ -n "$clipboard_pid" ] && kill "$clipboard_pid" 2>/dev/null || true
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/sets-failure.png" 2>/dev/null || true
  echo "--- launcher output"; cat "$work/launcher.log" 2>/dev/null || true
  echo "--- launcher log"; tail -n 30 "$work/config/Vortelin Launcher/launcher.log" 2>/dev/null || true
  echo "--- server log"; tail -n 20 "$work/server.log" 2>/dev/null || true
  exit 1
}
# shellcheck source=tests/window/waits.sh
source "$here/waits.sh"

# The demo content; the demo game holds Region Tools 1.1.0 (the set has 1.2.0), no region, no Staff
# Tools, and here also a mod of the player's own that the set does not name.
"$make_content" "$work/data" >/dev/null
game=$work/data/game
record="$game/BepInEx/vortelin-installed.json"
printf 'my own mod' >"$game/BepInEx/plugins/MyOwnMod.dll"
python3 - "$record" <<'EOF'
import json, sys
with open(sys.argv[1]) as f:
    record = json.load(f)
record["my-own-mod"] = ["BepInEx/plugins/MyOwnMod.dll"]
with open(sys.argv[1], "w") as f:
    json.dump(record, f)
EOF
mkdir -p "$work/config/Vortelin Launcher" "$work/opener"
printf '{"gameFolder":"%s"}' "$game" >"$work/config/Vortelin Launcher/settings.json"
ln -s "$here/fake_xdg_open.sh" "$work/opener/xdg-open"

"$server" --content "$work/data/content" --host 127.0.0.1 --port "$port" >"$work/server.log" 2>&1 &
server_pid=$!
wait_for 30 "the community server did not start" curl -fs -o /dev/null "$server_url/launcher.json"

# The fake browser consents as the demo moderator, whose roles allow both of the set's mods.
env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/data/home" PATH="$work/opener:$PATH" \
  FAKE_BROWSER_USER=310000000000000003 FAKE_BROWSER_LOG="$work/browser.log" \
  "$launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 20) || fail "no window appeared"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ]; }
wait_for 30 "the window did not take its size" sized

click() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
rest_pointer() { xdotool mousemove "$((X + 300))" "$((Y + 505))"; }
shot() { window_picture "$artefacts/$1.png"; }
count_colour() {  # count_colour <shot> <w> <h> <x> <y> <r,g,b>: pixels of that box near the colour
  convert "$artefacts/$1.png" -crop "$2x$3+$4+$5" +repage -fuzz 12% -fill black +opaque "rgb($6)" -fill white \
    -opaque "rgb($6)" -format "%[fx:int(mean*w*h+0.5)]" info:
}
green="52,211,153"
blue="56,189,248"
# The sets card's left column (the state line, "Ready for <set>", the mods not in the set) and its
# main button, at the right: Get ready, then Play.
column=(440 70 38 270)
get_ready_x=621
get_ready_y=268

# 1. Sign in as the moderator; the Mods tab shows the set with what the folder lacks (a blue state
#    line) and a green Get ready.
click 657 67
wait_for 60 "the sign-in did not store a session" grep -qs '"user":"demo.moderator"' "$work/config/Vortelin Launcher/session.json"
click 167 67
to_do_shown() {
  shot now && [ "$(count_colour now 20 8 $((get_ready_x - 90)) $((get_ready_y - 12)) "$green")" -gt 120 ] &&
    [ "$(count_colour now "${column[@]}" "$blue")" -gt 80 ] && [ "$(count_colour now "${column[@]}" "$green")" -lt 20 ]
}
wait_for 60 "the Mods tab does not show the set with its to-do line and Get ready" to_do_shown
shot sets-1-to-do
grep -q '"staff-tools"' "$record" && fail "the demo game already holds Staff Tools"

# 2. Get ready: one job brings the region, Staff Tools and Region Tools 1.2.0; the player's own mod
#    stays (the box is not ticked).
click "$get_ready_x" "$get_ready_y"
versions="$game/BepInEx/vortelin-versions.json"
matched() { grep -qs '"staff-tools": *"2.1.0"' "$versions" && grep -qs '"region-tools": *"1.2.0"' "$versions"; }
wait_for 120 "Get ready did not bring the set's versions" matched
python3 - "$record" <<'EOF' || fail "the record is not the set plus the player's own mod"
import json, sys
with open(sys.argv[1]) as f:
    record = json.load(f)
wanted = {"region-tools", "staff-tools", "my-own-mod"}
if set(record) != wanted:
    sys.exit(f"record holds {sorted(record)}, expected {sorted(wanted)}")
EOF
grep -qs "Name = Vortelin 2021.4.12" "$game/BepInEx/config/daemon.unify.cfg" || fail "the region was not installed"
test -f "$game/BepInEx/plugins/MyOwnMod.dll" || fail "the player's own mod was removed"
grep -q "Region Tools 1.2.0" "$game/BepInEx/plugins/RegionTools.dll" || fail "Region Tools is not the set's version"
test ! -e "$game/BepInEx/plugins/RegionToolsLegacy.dll" || fail "the old version's file is still there"
wait_for 30 "the job left a staging folder" bash -c "! ls -d '$game'/.vortelin-staging-* >/dev/null 2>&1"

# 3. "Ready for Friday night" in the ok colour, in the card (beside Play, which replaced Get ready)
#    and in the launcher's log; then on the Region tab's banner.
log="$work/config/Vortelin Launcher/launcher.log"
wait_for 30 "the launcher's log does not say Ready for Friday night" grep -qs "Ready for Friday night" "$log"
rest_pointer
ready_shown() {
  shot now && [ "$(count_colour now "${column[@]}" "$green")" -gt 140 ] &&
    [ "$(count_colour now 20 8 $((get_ready_x - 90)) $((get_ready_y - 12)) "$green")" -lt 20 ]
}
wait_for 30 "the card does not show the set ready, with Play instead of Get ready" ready_shown
shot sets-2-ready
click 67 67
banner_ready() { shot now && [ "$(count_colour now 360 60 380 105 "$green")" -gt 30 ]; }
wait_for 30 "the Region tab's banner does not say Ready for Friday night" banner_ready
shot sets-3-region-tab

# 4. "Copy set code" puts what this folder runs on the clipboard: the set's mods at their versions
#    (the player's own mod has no known version and is left out), the game version, the region.
click 167 67
wait_for 30 "the Mods tab did not come back ready" ready_shown
click 567 305
clipboard_text() {
  python3 -c '
import tkinter
root = tkinter.Tk(); root.withdraw()
print(root.clipboard_get())
' 2>/dev/null
}
copied() { code=$(clipboard_text) && [[ "$code" == vortelin-set1:* ]]; }
wait_for 30 "Copy set code put no set code on the clipboard" copied
python3 - "$code" <<'EOF' || fail "the copied code is not this folder's set: $code"
import base64, json, sys
body = sys.argv[1][len("vortelin-set1:"):]
code = json.loads(base64.urlsafe_b64decode(body + "=" * (-len(body) % 4)))
want = {"region-tools": "1.2.0", "staff-tools": "2.1.0"}
if dict(code["m"]) != want or code["g"] != "2021.4.12" or code.get("r") != 1:
    sys.exit(f"code holds {code}")
EOF

# 5. "Paste set code" with a host's code naming a version the server no longer serves: the card
#    names it (a red line) and nothing is downloaded or changed; then back to the community's set.
old_code="vortelin-set1:$(printf '{"g":"2021.4.12","m":[["region-tools","1.1.0"]],"n":"Old host"}' | base64 -w0 | tr '+/' '-_' | tr -d '=')"
python3 -c "
import sys, tkinter
root = tkinter.Tk(); root.withdraw()
root.clipboard_clear(); root.clipboard_append(sys.argv[1]); root.update()
open(sys.argv[2], 'w').close()
root.mainloop()
" "$old_code" "$work/clipboard-ready" &
clipboard_pid=$!
wait_for 30 "nothing holds the clipboard" test -f "$work/clipboard-ready"
cp "$record" "$work/record-before.json"
downloads_before=$(grep -c "^GET /download/" "$work/server.log" || true)
click 672 305
red="248,113,113"
cannot_be_had() { shot now && [ "$(count_colour now "${column[@]}" "$red")" -gt 80 ]; }
wait_for 30 "the pasted set's line does not say what cannot be had" cannot_be_had
shot sets-4-pasted
wait_for 30 "the launcher's log does not name the version the server no longer serves" \
  grep -qs "the server no longer serves v1.1.0 of Region Tools" "$log"
kill "$clipboard_pid" 2>/dev/null || true
clipboard_pid=""
cmp -s "$record" "$work/record-before.json" || fail "pasting a code changed the record"
[ "$(grep -c "^GET /download/" "$work/server.log" || true)" = "$downloads_before" ] || fail "pasting a code downloaded"
click 560 338
set_ready() {
  shot now && [ "$(count_colour now "${column[@]}" "$green")" -gt 60 ] &&
    [ "$(count_colour now 20 8 $((get_ready_x - 90)) $((get_ready_y - 12)) "$green")" -lt 20 ]
}
wait_for 30 "Back to Friday night did not bring the set back, ready, with Play" set_ready

# 6. Ticked, "also remove mods not in the set" makes the player's own mod work left: Get ready is
#    back in Play's place, and its press leaves the record equal to the set alone.
click 186 328
get_ready_back() { shot now && [ "$(count_colour now 20 8 $((get_ready_x - 90)) $((get_ready_y - 12)) "$green")" -gt 120 ]; }
wait_for 30 "ticking the box did not bring Get ready back" get_ready_back
shot sets-5-ticked
click "$get_ready_x" "$get_ready_y"
alone() { ! grep -q '"my-own-mod"' "$record"; }
wait_for 60 "Get ready did not remove the mod not in the set" alone
python3 - "$record" <<'EOF' || fail "the record is not the set alone"
import json, sys
with open(sys.argv[1]) as f:
    record = json.load(f)
if set(record) != {"region-tools", "staff-tools"}:
    sys.exit(f"record holds {sorted(record)}")
EOF
test ! -e "$game/BepInEx/plugins/MyOwnMod.dll" || fail "the removed mod's file is still there"
rest_pointer
wait_for 30 "the card does not show the set ready after the removal" ready_shown
shot sets-6-set-alone
echo "sets check passed"
