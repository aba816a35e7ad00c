#!/usr/bin/env bash
# "Play without mods" in the real window: the toggle beside Play switches the demo game's loader
# (Unity Doorstop 4, its switch in doorstop_config.ini) off, the Region tab's state line says
# "Mods off" and the toggle turns amber; pressed again, the loader is on as before, byte for byte.
# Then the Mods tab with no server: the installed mod is listed under the name the last catalog gave
# it, "Check files" checks it and "Remove" removes it. Checked on disk and by colours on screen.
# Usage: safety_net_check.sh <launcher> <make-demo-content> <artefact folder>
set -euo pipefail
launcher=$1
make_content=$2
artefacts=$3
mkdir -p "$artefacts"
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }

work=$(mktemp -d)
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/safety-net-failure.png" 2>/dev/null || true
  echo "--- launcher output"; cat "$work/launcher.log" 2>/dev/null || true
  exit 1
}
# shellcheck source=tests/window/waits.sh
source "$(dirname "$0")/waits.sh"

"$make_content" "$work/data" >/dev/null
game=$work/data/game
printf 'doorstop' >"$game/winhttp.dll"
printf '[General]\r\nenabled = true\r\ntarget_assembly = BepInEx\\core\\BepInEx.Unity.IL2CPP.dll\r\n' \
  >"$game/doorstop_config.ini"
cp "$game/doorstop_config.ini" "$work/config-before.ini"
mkdir -p "$work/config/Vortelin Launcher"
printf '{"gameFolder":"%s"}' "$game" >"$work/config/Vortelin Launcher/settings.json"
# What a catalog seen at an earlier run left.
printf '{"region-tools":{"name":"Region Tools","summary":"Regions for the lobby"}}' \
  >"$work/config/Vortelin Launcher/known-mods.json"

# No community server: the launcher's own start (the release check) fails quietly.
env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work" "$launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 20) || fail "no window appeared"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ]; }
wait_for 30 "the window did not take its size" sized

shot() { window_picture "$artefacts/$1.png"; }
# How many pixels of the region (w h x y) have this colour.
count_colour() {  # count_colour <shot> <w> <h> <x> <y> <r,g,b>
  convert "$artefacts/$1.png" -crop "$2x$3+$4+$5" +repage -fuzz 12% -fill black +opaque "rgb($6)" -fill white \
    -opaque "rgb($6)" -format "%[fx:int(mean*w*h+0.5)]" info:
}
amber="251,191,36"
# The toggle's fill at its middle, left of Play; "Mods off" after the state text.
toggle_x=433
toggle_y=416
toggle_amber() { shot now && [ "$(count_colour now 20 10 $((toggle_x - 10)) $((toggle_y + 8)) "$amber")" -gt 100 ]; }
mark_shown() { shot now && [ "$(count_colour now 300 20 100 344 "$amber")" -gt 10 ]; }
mark_gone() { shot now && [ "$(count_colour now 300 20 100 344 "$amber")" -eq 0 ]; }
checked() { shot now && [ "$(count_colour now 12 12 36 348 56,189,248)" -gt 10 ]; }
# The pointer stays on the toggle until the switch shows on disk, so the click lands on it; then it
# moves away, so the fill is not the hovered one.
# Two clicks on one spot within the double-click time are one double click, whose second click a
# button that changed its meaning does not take: a player's second press comes later than that.
click_toggle() {
  while [ -n "${last_click:-}" ] && [ "$(($(date +%s%N) - last_click))" -lt 700000000 ]; do sleep 0.05; done
  xdotool mousemove "$((X + toggle_x))" "$((Y + toggle_y))" click 1
  last_click=$(date +%s%N)
}
move_away() { xdotool mousemove "$((X + 300))" "$((Y + 505))"; }

# The start checked the folder: "Ready to install", a blue dot, and no "Mods off".
wait_for 20 "the folder was not checked at start" checked
shot safety-net-1-on
[ "$(count_colour safety-net-1-on 300 20 100 344 "$amber")" -eq 0 ] || fail "Mods off shown before the switch"

click_toggle
wait_for 10 "the loader was not switched off" grep -q "enabled = false" "$game/doorstop_config.ini"
move_away
wait_for 10 "the state line does not say Mods off" mark_shown
wait_for 10 "the toggle is not amber" toggle_amber
shot safety-net-2-off
[ -f "$game/BepInEx/vortelin-mods-off.json" ] || fail "the switch was not noted"
cmp -s "$game/winhttp.dll" <(printf 'doorstop') || fail "the entry DLL changed"

click_toggle
wait_for 10 "the loader was not switched on again" cmp -s "$game/doorstop_config.ini" "$work/config-before.ini"
move_away
wait_for 10 "the state line still says Mods off" mark_gone
shot safety-net-3-on-again
[ ! -e "$game/BepInEx/vortelin-mods-off.json" ] || fail "the note stayed"

# The Mods tab without a server: the catalog card says why, and below it the installed mod's card
# with its red Remove; "Check files" under the list.
red="248,113,113"
green="52,211,153"
xdotool mousemove "$((X + 160))" "$((Y + 67))" click 1
move_away
remove_shown() { shot now && [ "$(count_colour now 60 14 633 376 "$red")" -gt 300 ]; }
wait_for 20 "the installed mod's Remove is not shown without a catalog" remove_shown
shot safety-net-4-mods-offline
# (No status line yet: it would only repeat the card's reason.)
xdotool mousemove "$((X + 690))" "$((Y + 488))" click 1
move_away
checked_ok() { shot now && [ "$(count_colour now 400 40 22 478 "$green")" -gt 20 ]; }
wait_for 20 "Check files did not report the files unchanged" checked_ok
shot safety-net-5-files-checked
xdotool mousemove "$((X + 663))" "$((Y + 383))" click 1
move_away
removed() { ! grep -q region-tools "$game/BepInEx/vortelin-installed.json"; }
wait_for 20 "Remove did not remove the mod" removed
[ ! -e "$game/BepInEx/plugins/RegionTools.dll" ] || fail "the mod's file stayed"
shot safety-net-6-removed
echo "safety net check passed"
