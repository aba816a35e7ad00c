#!/usr/bin/env bash
# The window at a display scale of 150%: 1140 x 780 pixels, the colours of the 100% window at the
# same points scaled, and text rasterised at its size, sharper than the 100% window stretched by 1.5.
# Then a short session at 150% under a window manager (openbox), against the reference community
# server, driven by clicks: "Check game", "Install region" double-clicked, the Mods tab, a mod's
# "Remove" and "Install" double-clicked; each double click does one thing. The shots go to the
# artefacts. Two kinds of program:
#   dpi_check.sh linux <launcher> <artefact folder> <community-server> <make-demo-content> <server URL>
#       the display at 144 DPI as an X desktop sets it: Xft.dpi in the X server's resources
#   dpi_check.sh wine <windows-wine.sh> <launcher.exe> <artefact folder> <community-server>
#                <make-demo-content> <server URL>
#       the .exe under Wine with the system's DPI at 144 (LogPixels), in a copy of the shared prefix
#       that the setting never leaves; the server and its content are the Linux build's
# It runs its own X server: large enough for the scaled window, and one that keeps its resources
# while no program is connected.
set -Eeuo pipefail
# A command that fails without a word of its own (a Wine program whose output goes nowhere) still
# says where the check stopped.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited $?" >&2' ERR
if [ -z "${VORTELIN_DPI_CHECK_DISPLAY:-}" ]; then
  exec env VORTELIN_DPI_CHECK_DISPLAY=1 xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$@"
fi
kind=$1
shift
case $kind in
  linux) launcher=$1 artefacts=$2 server=$3 make_content=$4 server_url=$5 ;;
  wine) wine_run=$1 launcher=$2 artefacts=$3 server=$4 make_content=$5 server_url=$6 ;;
  *) echo "usage: dpi_check.sh linux|wine ..." >&2; exit 2 ;;
esac
[[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || { echo "SKIP: the launcher was not built for a loopback server"; exit 77; }
port=${BASH_REMATCH[1]}
for tool in "$server" "$make_content"; do
  [ -x "$tool" ] || { echo "FAIL: $tool is not there (the Linux build makes it)" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artefacts"
source "$here/scale_compare.sh"

work=$(mktemp -d)
launcher_pid=""
prefix=""
server_pid=""
wm_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$prefix" ] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  [ -n "$prefix" ] && rm -rf "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/${name:-dpi}-failure.png" 2>/dev/null || true
  echo "--- launcher output"; cat "$work/out.txt" 2>/dev/null || true
  echo "--- server log"; tail -n 20 "$work/server.log" 2>/dev/null || true
  exit 1
}
source "$here/waits.sh"

# Sets Xft.dpi in the X server's resources, as the desktop's settings daemon does.
set_xft_dpi() {
  python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
display = x.XOpenDisplay(None)
text = ("Xcursor.size:\t24\nXft.dpi:\t%s\n" % sys.argv[1]).encode()
x.XChangeProperty(display, x.XDefaultRootWindow(display), x.XInternAtom(display, b"RESOURCE_MANAGER", 0),
                  31, 8, 0, text, len(text))  # a STRING, replacing what was there
x.XCloseDisplay(display)
PY
}

# Wine: a throwaway copy of the prepared prefix (tests/windows/prefix_copy.sh), with a fresh
# settings folder.
if [ "$kind" = wine ]; then
  source "$here/../windows/prefix_copy.sh"
  shared=$("$wine_run")
  wine=${VORTELIN_WINE:-/usr/lib/wine/wine64}
  wineserver=${VORTELIN_WINESERVER:-/usr/lib/wine/wineserver}
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64
  prefix=$(copy_prefix "$shared" dpi-check)
  rm -rf "$prefix/drive_c/users/$(id -un)/AppData/Roaming/Vortelin Launcher"
  mkdir -p "$prefix/drive_c/users/$(id -un)/AppData/Roaming"
fi
start_launcher() {
  if [ "$kind" = wine ]; then
    WINEPREFIX=$prefix "$wine" "$launcher" >"$work/out.txt" 2>&1 &
  else
    env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/home" "$launcher" >"$work/out.txt" 2>&1 &
  fi
  launcher_pid=$!
}
# The display at this DPI, as the system's settings set it.
set_dpi() {
  if [ "$kind" = wine ]; then
    WINEPREFIX=$prefix "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
      >"$work/reg.txt" 2>&1 || fail "LogPixels $1 was not set: $(cat "$work/reg.txt")"
  else
    set_xft_dpi "$1"
  fi
}

# The points of the window check, in points: <x> <y> <r,g,b> <what>.
expected=(
  "4 4 15,21,34 title bar"
  "20 12 52,211,153 logo, upper bar"
  "20 22 248,113,113 logo, lower bar"
  "6 300 11,18,32 central panel"
  "754 510 11,18,32 central panel, bottom right"
  "40 270 18,28,46 folder card"
)
# shoot <scale in percent> <shot>: starts the launcher, checks its size and colours once its banner
# is drawn, keeps the window's picture, closes it.
shoot() {
  local percent=$1 shot=$2 width height
  width=$((760 * percent / 100))
  height=$((520 * percent / 100))
  start_launcher
  local wid
  wid=$(launcher_window 20) || fail "no window appeared"
  sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = "$width" ] && [ "$HEIGHT" = "$height" ]; }
  wait_until 30 sized ||
    fail "at $percent% the window is ${WIDTH}x${HEIGHT}, not ${width}x${height}"
  pixel() {
    convert "$shot" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
  }
  mismatches=""
  drawn() {
    import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"
    mismatches=""
    local x y colour what got
    for point in "${expected[@]}"; do
      read -r x y colour what <<<"$point"
      got=$(pixel $((x * percent / 100)) $((y * percent / 100)))
      [ "$got" = "$colour" ] || mismatches+="$what at ($x,$y) is ($got), expected ($colour); "
    done
    local banner
    banner=$(pixel $((380 * percent / 100)) $((200 * percent / 100)))
    [ "$banner" != "11,18,32" ] && [ "$banner" != "18,28,46" ] || mismatches+="no picture in the banner; "
    [ -z "$mismatches" ]
  }
  # The picture that showed every colour is the one compared (the fonts' full glyphs, which come a
  # frame later, draw these texts with the same pixels).
  wait_until 60 drawn || fail "at $percent%: $mismatches"
  kill "$launcher_pid"
  wait "$launcher_pid" 2>/dev/null || true
  launcher_pid=""
  no_window() { ! xdotool search --name '^Vortelin Launcher$' >/dev/null 2>&1; }
  wait_until 30 no_window || fail "the window at $percent% did not close"
}

name=dpi
[ "$kind" = wine ] && name=windows-dpi
shoot 100 "$artefacts/$name-96.png"
set_dpi 144
shoot 150 "$artefacts/$name-144.png"
compare_text_sharpness "$artefacts/$name-96.png" "$artefacts/$name-144.png" "$artefacts/$name-96"

# The session at 150%, under a window manager as on every desktop. The demo content without a
# newer launcher (no update card), the demo game (Region Tools 1.1.0 installed) as the folder.
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 30 "openbox did not start" wm_running
"$make_content" "$work/data" >/dev/null
without_sets "$work/data/content"
rm -f "$work/data/content/launcher.json"
game=$work/data/game
record="$game/BepInEx/vortelin-installed.json"
if [ "$kind" = wine ]; then
  settings="$prefix/drive_c/users/$(id -un)/AppData/Roaming/Vortelin Launcher"
  folder_text="Z:${game//\//\\}"
else
  settings="$work/config/Vortelin Launcher"
  folder_text=$game
fi
mkdir -p "$settings"
python3 -c 'import json, sys; print(json.dumps({"gameFolder": sys.argv[1]}), end="")' "$folder_text" \
  >"$settings/settings.json"
"$server" --content "$work/data/content" --host 127.0.0.1 --port "$port" >"$work/server.log" 2>&1 &
server_pid=$!
wait_for 30 "the community server did not start" curl -fs -o /dev/null "$server_url/manifest.json"

start_launcher
wid=$(launcher_window 60) || fail "no window appeared"
viewable() { xwininfo -id "$wid" 2>/dev/null | grep -q "Map State: IsViewable"; }
wait_for 30 "the window was not shown" viewable
xdotool windowactivate --sync "$wid" 2>/dev/null || true
sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = 1140 ] && [ "$HEIGHT" = 780 ]; }
wait_for 30 "the window under the window manager is ${WIDTH}x${HEIGHT}, not 1140x780" sized
# Points of the 100% layout, in the window's pixels.
px() { echo $(($1 * 3 / 2)); }
point_to() { xdotool mousemove "$((X + $(px "$1")))" "$((Y + $(px "$2")))"; }
click() { point_to "$1" "$2"; xdotool click 1; }
# A real double click: two clicks 80 ms apart, at one place.
double_click() { point_to "$1" "$2"; xdotool click --repeat 2 --delay 80 1; }
rest_pointer() { point_to 300 505; }
# shows_at <shot> <x y r,g,b ...> with points of the 100% layout.
shows_at() {
  local shot=$1 args=()
  shift
  while [ $# -ge 3 ]; do
    args+=("$(px "$1")" "$(px "$2")" "$3")
    shift 3
  done
  shows "$shot" "${args[@]}"
}
shot_at() { local what=$1; shift; wait_until 60 shows_at "$@" || fail "$what: $mismatches"; }
# settled <seconds> <command...>: the command holds for that long (what a stray second click would
# undo has time to show).
settled() {
  local until=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$until" ]; do "$@" || return 1; sleep 0.2; done
}
requests() { grep -cE "^GET $1" "$work/server.log" || true; }
# The rows are found in the pictures, not assumed: other cards (an update, a filter) may move them.
# first_y <picture> <x> <r,g,b> <below> <points>: the top, in points of the 100% layout, of the
# first area below the given row where the picture's column at x (points) has that colour for so
# many points on end (a button's fill is taller than any letter); nothing when there is none.
first_y() {
  convert "$artefacts/$1.png" -crop "1x${HEIGHT}+$(px "$2")+0" +repage -depth 8 txt:- |
    awk -v want="($3)" -v below="$(px "$4")" -v need="$(px "$5")" -F'[ ]+' '
      NR > 1 { split($1, at, ","); y = at[2] + 0
               run = (y > below && $2 == want) ? run + 1 : 0
               if (run == need) { print int((y - need + 1) * 2 / 3 + 0.99); exit } }'
}
# found_y <picture> <x> <r,g,b> [below]: as first_y, into $found; fails (for wait_until) when none.
found=""
found_y() { found=$(first_y "$@"); [ -n "$found" ]; }

# The folder was checked at start: "Ready to install", a blue dot; under it the action row, whose
# main button reads "Install region" (green).
ready() {
  window_picture "$artefacts/$name-session-ready.png" &&
    found_y "$name-session-ready" 42 "56,189,248" 200 3 && dot=$((found + 1)) &&
    found_y "$name-session-ready" 40 "52,211,153" "$dot" 30 && action=$((found + 20))
}
wait_until 60 ready || fail "no blue state dot with a green Install region under it after the check at start"
# Check game: held, the outline button loses its border; released, it checks again.
point_to 678 "$action"
xdotool mousedown 1
shot_at "Check game did not take the press" "$name-session-check-held" 678 $((action - 19)) "26,40,62"
xdotool mouseup 1
# It reads "Checking..." (disabled) for a moment; then "Check game" again, enabled (its own fill).
rest_pointer
shot_at "Check game did not come back after the check, or the state dot is not blue" "$name-session-checked" \
  42 "$dot" "56,189,248" 626 $((action - 11)) "14,22,38"

# Install region, double-clicked: the plugins and the region are written once, and stay.
manifests=$(requests /manifest.json)
double_click 315 "$action"
region_written() { grep -qs "Name = Vortelin 2021.4.12" "$game/BepInEx/config/daemon.unify.cfg"; }
wait_for 60 "the region was not written" region_written
rest_pointer
shot_at "the state dot did not turn green after the install" "$name-session-region" 42 "$dot" "52,211,153"
settled 2 region_written || fail "the second click of the double click removed the region again"
[ "$(requests /manifest.json)" = $((manifests + 1)) ] ||
  fail "the double click fetched the plugins $(($(requests /manifest.json) - manifests)) times"

# The Mods tab: Region Tools (open to everyone) with its Update and its Remove (red).
click 167 67
rest_pointer
# The catalog's row, with its Update (blue): while the catalog loads, the installed mod is listed
# lower down with a disabled Update.
mods_shown() {
  window_picture "$artefacts/$name-session-mods.png" && found_y "$name-session-mods" 526 "56,189,248" 100 24 &&
    found_y "$name-session-mods" 640 "248,113,113" 100 24
}
wait_until 60 mods_shown || fail "the Mods tab shows no Remove button for Region Tools"
row=$((found - 263))  # the button's top, where the layout without other cards has it
# Remove, double-clicked: removed once; the row then offers Install (green), which stays unpressed.
double_click 670 $((279 + row))
removed() { ! grep -qs region-tools "$record"; }
wait_for 60 "the mod was not removed" removed
rest_pointer
shot_at "the row does not offer Install after Remove" "$name-session-removed" 640 $((268 + row)) "52,211,153"
settled 2 removed || fail "the second click of the double click on Remove installed the mod again"
[ "$(requests "/(download|mods)/")" = 0 ] || fail "the double click on Remove downloaded the mod"
# Install, double-clicked: installed once; Remove stays unpressed.
double_click 670 $((279 + row))
installed() { grep -qs region-tools "$record"; }
wait_for 60 "the mod was not installed" installed
rest_pointer
shot_at "the row does not offer Remove after Install" "$name-session-installed" 640 $((268 + row)) "248,113,113"
settled 2 installed || fail "the second click of the double click on Install removed the mod again"
[ "$(requests "/(download|mods)/")" = 1 ] || fail "the double click on Install downloaded $(requests "/(download|mods)/") times"
test -f "$game/BepInEx/plugins/RegionTools.dll" || fail "the installed mod's file is not there"
echo "display scale check passed"
