#!/usr/bin/env bash
# The launcher in a real window on the X display: colours at their points, the close button, and a
# clean exit while a worker is still waiting on the network; then the failure without a display.
# Usage: window_check.sh <launcher> <server base URL> <artefact folder>
set -euo pipefail
launcher=$1
server_url=$2
artefacts=$3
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

# With a loopback server address, hold a listener there that accepts and never answers, so the
# launcher's release check is still pending when the window closes.
if [[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]]; then
  port=${BASH_REMATCH[1]}
  python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $port)); s.listen(8)
held = []
while True:
    c, _ = s.accept(); held.append(c)
" &
  silent_pid=$!
  sleep 0.3
fi

[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"

env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/home" "$launcher" >"$work/out.txt" 2>&1 &
launcher_pid=$!
wid=$(timeout 20 xdotool search --sync --name '^Vortelin Launcher$' | head -n 1) || fail "no window appeared"
# Bare Xvfb has no window manager to give the new window the input focus.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ] || fail "window is ${WIDTH}x${HEIGHT}, not 760x520"

shot="$artefacts/window-region.png"
import -window root "$shot"

pixel() {  # pixel <x> <y> relative to the window
  convert "$1" -format "%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.r)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.g)],%[fx:int(255*p{$(($2 + X)),$(($3 + Y))}.b)]" info:
}
expect_pixel() {  # expect_pixel <shot> <x> <y> <r,g,b> <what>
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5 at ($2,$3) is ($got), expected ($4)"
}

expect_pixel "$shot" 4 4 "15,21,34" "title bar"
expect_pixel "$shot" 20 12 "52,211,153" "logo, upper bar"
expect_pixel "$shot" 20 22 "248,113,113" "logo, lower bar"
expect_pixel "$shot" 6 300 "11,18,32" "central panel"
expect_pixel "$shot" 754 510 "11,18,32" "central panel, bottom right"
expect_pixel "$shot" 23 105 "11,18,32" "banner's masked top-left corner"
expect_pixel "$shot" 40 270 "18,28,46" "folder card"
banner=$(pixel "$shot" 380 200)
[ "$banner" != "11,18,32" ] && [ "$banner" != "18,28,46" ] || fail "no picture in the banner ($banner)"

# Idle, the window draws no frames, even with the release check still waiting on the network: the
# process then uses next to no processor time (a frame loop at the display rate would use a lot).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$launcher_pid/stat"; }
before=$(cpu_ticks)
sleep 2
idle=$(( $(cpu_ticks) - before ))
[ "$idle" -le 10 ] || fail "idle, the launcher used $idle ticks of processor time in 2 s (it should draw nothing)"

# Hovering the close button paints it red.
xdotool mousemove "$((X + 740))" "$((Y + 17))"
sleep 0.6
hover="$artefacts/window-close-hover.png"
import -window root "$hover"
expect_pixel "$hover" 756 4 "196,43,51" "hovered close button"

# Closing with a worker still waiting ends the process at once, with code 0.
xdotool click 1
for _ in $(seq 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$launcher_pid" 2>/dev/null; then fail "the launcher did not exit after the close button"; fi
set +e
wait "$launcher_pid"
code=$?
set -e
launcher_pid=""
[ "$code" = 0 ] || fail "exit code $code after close; output: $(cat "$work/out.txt")"

# Without a display the window cannot open: "Error: ..." on standard error and code 1.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" "$launcher" >"$work/none.txt" 2>&1
code=$?
set -e
[ "$code" = 1 ] || fail "exit code $code without a display"
grep -q '^Error: ' "$work/none.txt" || fail "no 'Error: ' line without a display: $(cat "$work/none.txt")"

echo "window check passed"
