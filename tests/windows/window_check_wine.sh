#!/usr/bin/env bash
# The Windows .exe in a real window under Wine on the X display: the same colours at the same points
# as the Linux window check, the hovered close button, and exit code 0 after a click on it while a
# worker still waits on the network; the same colours without OpenGL 3. Every wait polls the state it
# waits for.
# Usage: window_check_wine.sh <windows-wine.sh> <launcher.exe> <server base URL> <artefact folder>
set -euo pipefail
wine_run=$1
launcher=$2
server_url=$3
artefacts=$4
mkdir -p "$artefacts"

work=$(mktemp -d)
silent_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/../window/waits.sh"

[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"
prefix=$("$wine_run")

# With a loopback server address, hold a listener there that accepts and never answers, so the
# launcher's release check is still pending when the window closes.
if [[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]]; then
  port=${BASH_REMATCH[1]}
  python3 -c "
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $port)); s.listen(8)
open('$work/listening', 'w').close()
held = []
while True:
    c, _ = s.accept(); held.append(c)
" &
  silent_pid=$!
  wait_until 10 test -f "$work/listening" || fail "the silent server did not start on port $port"
fi

# A fresh settings folder: the launcher's config lives under the prefix's APPDATA.
rm -rf "$prefix/drive_c/users/$(id -un)/AppData/Roaming/Vortelin Launcher"

"$wine_run" run "$launcher" >"$work/out.txt" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 60) || fail "no window appeared"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ] || fail "window is ${WIDTH}x${HEIGHT}, not 760x520"

pixel() {  # pixel <shot> <x> <y> relative to the window
  convert "$1" -format "%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.r)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.g)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.b)]" info:
}

# The points of the Linux window check: <x> <y> <r,g,b> <what>.
expected=(
  "4 4 15,21,34 title bar"
  "20 12 52,211,153 logo, upper bar"
  "20 22 248,113,113 logo, lower bar"
  "6 300 11,18,32 central panel"
  "754 510 11,18,32 central panel, bottom right"
  "23 105 11,18,32 banner's masked top-left corner"
  "40 270 18,28,46 folder card"
)
shot="$artefacts/windows-window-region.png"
mismatches=""
frame_matches() {
  import -window root "$shot"
  mismatches=""
  local x y colour what got
  for point in "${expected[@]}"; do
    read -r x y colour what <<<"$point"
    got=$(pixel "$shot" "$x" "$y")
    [ "$got" = "$colour" ] || mismatches+="$what at ($x,$y) is ($got), expected ($colour); "
  done
  local banner
  banner=$(pixel "$shot" 380 200)
  [ "$banner" != "11,18,32" ] && [ "$banner" != "18,28,46" ] || mismatches+="no picture in the banner ($banner); "
  [ -z "$mismatches" ]
}
# The first frames may still be loading the banner: wait until the whole picture is right.
wait_until 30 frame_matches || fail "$mismatches"

# Hovering the close button paints it red.
xdotool mousemove "$((X + 740))" "$((Y + 17))"
hover="$artefacts/windows-window-close-hover.png"
close_is_red() {
  import -window root "$hover"
  [ "$(pixel "$hover" 756 4)" = "196,43,51" ]
}
wait_until 15 close_is_red || fail "hovered close button at (756,4) is ($(pixel "$hover" 756 4)), expected (196,43,51)"

# Closing with a worker still waiting ends the process at once, with code 0.
xdotool click 1
launcher_running() { kill -0 "$launcher_pid" 2>/dev/null; }
launcher_gone() { ! launcher_running; }
wait_until 20 launcher_gone || fail "the launcher did not exit after the close button"
set +e
wait "$launcher_pid"
code=$?
set -e
launcher_pid=""
[ "$code" = 0 ] || fail "exit code $code after close; output: $(cat "$work/out.txt")"

# Without OpenGL 3 (the host's Mesa told to offer 2.1 only, so Wine's WGL refuses a 3.0 context, as
# Remote Desktop or the basic display driver do) the window draws with the OpenGL 2 renderer: the
# same colours.
MESA_GL_VERSION_OVERRIDE=2.1 "$wine_run" run "$launcher" >"$work/gl2.txt" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 60) || fail "no window appeared with OpenGL 2"
eval "$(xdotool getwindowgeometry --shell "$wid")"
shot="$artefacts/windows-window-region-gl2.png"
wait_until 30 frame_matches || fail "with OpenGL 2: $mismatches; output: $(cat "$work/gl2.txt")"
grep -q '^Note: no OpenGL 3.0 here (.*); drawing with OpenGL 2' "$work/gl2.txt" ||
  fail "no note of the OpenGL 2 renderer: $(cat "$work/gl2.txt")"
kill "$launcher_pid" 2>/dev/null || true
wait "$launcher_pid" 2>/dev/null || true
launcher_pid=""

echo "windows window check passed"
