#!/usr/bin/env bash
# The launcher in a real window on the X display: colours at their points, the close button, and a
# clean exit while a worker is still waiting on the network; the same colours where the system has
# no OpenGL 3 (the OpenGL 2 renderer); then the failure without a display.
# Usage: window_check.sh <launcher> <server base URL> <artefact folder>
set -euo pipefail
launcher=$1
server_url=$2
artefacts=$3
here=$(cd "$(dirname "$0")" && pwd)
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
source "$here/waits.sh"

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
  listening() { ss -Hltn "sport = :$port" | grep -q .; }
  wait_for 30 "the silent listener did not start" listening
fi

[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"

env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/home" "$launcher" >"$work/out.txt" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 20) || fail "no window appeared"
# Bare Xvfb has no window manager to give the new window the input focus.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ]; }
wait_until 30 sized || fail "window is ${WIDTH}x${HEIGHT}, not 760x520"

# The colours at their points, all in one picture of the window once it is drawn.
banner_shown() {
  shows window-region 4 4 "15,21,34" 20 12 "52,211,153" 20 22 "248,113,113" 6 300 "11,18,32" \
    754 510 "11,18,32" 23 105 "11,18,32" 40 270 "18,28,46" || return 1
  local banner
  banner=$(colours_at "$artefacts/window-region.png" 380 200)
  [ "$banner" != "11,18,32" ] && [ "$banner" != "18,28,46" ] || { mismatches="no picture in the banner ($banner)"; return 1; }
}
# (title bar; the logo's upper and lower bars; the central panel, also bottom right; the banner's
# masked top-left corner; the folder card; a picture in the banner)
wait_until 60 banner_shown || fail "the window's colours: $mismatches"

# Idle, the window draws no frames, even with the release check still waiting on the network: the
# process then uses next to no processor time (a frame loop at the display rate would use a lot).
# What the start still finishes (the fonts' full glyphs) may fall into a first stretch of 2 s, so
# stretches are measured until one is idle; a frame loop never gives one.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$launcher_pid/stat"; }
idle_for_2s() {
  local before
  before=$(cpu_ticks)
  sleep 2
  idle=$(($(cpu_ticks) - before))
  [ "$idle" -le 10 ]
}
wait_until 30 idle_for_2s ||
  fail "idle, the launcher used $idle ticks of processor time in 2 s (it should draw nothing)"

# Hovering the close button paints it red.
xdotool mousemove "$((X + 740))" "$((Y + 17))"
wait_shot 60 "the hovered close button is not red" window-close-hover 756 4 "196,43,51"

# Closing with a worker still waiting ends the process at once, with code 0.
xdotool click 1
wait_for 30 "the launcher did not exit after the close button" bash -c "! kill -0 $launcher_pid 2>/dev/null"
set +e
wait "$launcher_pid"
code=$?
set -e
launcher_pid=""
[ "$code" = 0 ] || fail "exit code $code after close; output: $(cat "$work/out.txt")"

# Without OpenGL 3 (Mesa told to offer 2.1 only, as a virtual machine's or Remote Desktop's driver
# does) the window draws with the OpenGL 2 renderer: the same colours, and a note saying why.
MESA_GL_VERSION_OVERRIDE=2.1 env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/home" "$launcher" \
  >"$work/gl2.txt" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 20) || fail "no window appeared with OpenGL 2"
wait_until 30 sized || fail "with OpenGL 2 the window is ${WIDTH}x${HEIGHT}, not 760x520"
wait_until 60 banner_shown || fail "the window's colours with OpenGL 2: $mismatches; output: $(cat "$work/gl2.txt")"
cp "$artefacts/window-region.png" "$artefacts/window-region-gl2.png"
grep -q '^Note: no OpenGL 3.0 here (.*); drawing with OpenGL 2$' "$work/gl2.txt" ||
  fail "no note of the OpenGL 2 renderer: $(cat "$work/gl2.txt")"
kill "$launcher_pid"
wait "$launcher_pid" 2>/dev/null || true
launcher_pid=""

# Without a display the window cannot open: "Error: ..." on standard error and code 1.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" "$launcher" >"$work/none.txt" 2>&1
code=$?
set -e
[ "$code" = 1 ] || fail "exit code $code without a display"
grep -q '^Error: ' "$work/none.txt" || fail "no 'Error: ' line without a display: $(cat "$work/none.txt")"

# A display without any OpenGL (an X server without GLX of its own): the same, naming the cause.
# (The launcher's code is kept inside: xvfb-run's own can be that of its clean-up.)
xvfb-run -a -s "-screen 0 800x600x24 -extension GLX" sh -c '"$@" >"$0/nogl.txt" 2>&1; echo $? >"$0/nogl.code"' \
  "$work" env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/home" "$launcher" || true
code=$(cat "$work/nogl.code" 2>/dev/null || echo none)
[ "$code" = 1 ] || fail "exit code $code without OpenGL; output: $(cat "$work/nogl.txt")"
grep -q '^Error: .*GLX' "$work/nogl.txt" || fail "no 'Error: ' line naming GLX without OpenGL: $(cat "$work/nogl.txt")"

echo "window check passed"
