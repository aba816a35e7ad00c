#!/usr/bin/env bash
# The launcher's window under a real window manager (openbox): the title bar drags the window the
# way the system does, the minimise button iconifies it, and Browse opens the native folder picker
# whose choice (a non-ASCII folder name) is saved.
# Usage: window_manager_check.sh <launcher> <artefact folder>
set -euo pipefail
launcher=$1
artefacts=$2
mkdir -p "$artefacts"
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }

work=$(mktemp -d)
wm_pid=""
launcher_pid=""
cleanup() {
  # SIGKILL: SDL turns SIGTERM into a quit request that a modal picker would hold up.
  [ -n "$launcher_pid" ] && kill -9 "$launcher_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/window-manager-failure.png" 2>/dev/null || true
  exit 1
}

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
sleep 1

folder="$work/Spiele Zoë/Among Us"
mkdir -p "$folder"
env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work" "$launcher" >"$work/out.txt" 2>&1 &
launcher_pid=$!
wid=$(timeout 20 xdotool search --sync --name '^Vortelin Launcher$' | head -n 1) || fail "no window appeared"
sleep 1.5
xdotool windowactivate --sync "$wid" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$wid")"
x0=$X y0=$Y

# Drag on the title: the window follows by the same distance.
xdotool mousemove "$((x0 + 200))" "$((y0 + 17))" mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove "$((x0 + 200 - step * 20))" "$((y0 + 17 + step * 20))"; sleep 0.1; done
xdotool mouseup 1
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$X" = $((x0 - 100)) ] && [ "$Y" = $((y0 + 100)) ] || fail "dragged to ($X,$Y), expected ($((x0 - 100)),$((y0 + 100)))"

# A drag that starts on the close button is a click area, not a move.
xdotool mousemove "$((X + 739))" "$((Y + 17))" mousedown 1 mousemove "$((X + 700))" "$((Y + 200))" sleep 0.3 mouseup 1
sleep 0.5
kill -0 "$launcher_pid" 2>/dev/null || fail "a drag off the close button closed the window"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$X" = $((x0 - 100)) ] || fail "a drag from the close button moved the window"

# Browse: the native picker; typing a folder and Enter chooses it; the choice is saved as UTF-8.
xdotool mousemove "$((X + 679))" "$((Y + 314))" click 1
sleep 2.5
import -window root "$artefacts/window-folder-picker.png"
xdotool type --delay 20 "$folder/"
sleep 0.6
xdotool key Return
settings="$work/config/Vortelin Launcher/settings.json"
for _ in $(seq 50); do [ -f "$settings" ] && break; sleep 0.1; done
expected=$(printf '{"gameFolder":"%s"}' "$folder")
[ "$(cat "$settings" 2>/dev/null)" = "$expected" ] || fail "settings after Browse: $(cat "$settings" 2>/dev/null)"

# Minimise iconifies the window.
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove "$((X + 697))" "$((Y + 17))" click 1
sleep 0.8
xprop -id "$wid" WM_STATE | grep -qi iconic || fail "minimise did not iconify the window: $(xprop -id "$wid" WM_STATE)"

echo "window manager check passed"
