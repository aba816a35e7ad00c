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

here=$(cd "$(dirname "$0")" && pwd)
source "$here/waits.sh"

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 30 "openbox did not start" wm_running

# xdotool types a character the keymap lacks by mapping it to a spare key for a moment; a busy
# picker can read that key after the mapping is gone and drop the character. So ë gets a key of
# its own before the launcher (and its picker) reads the keymap.
xmodmap -e "keycode any = ediaeresis Ediaeresis" || fail "xmodmap could not give ë a key"
folder="$work/Spiele Zoë/Among Us"
mkdir -p "$folder"
env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work" "$launcher" >"$work/out.txt" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 20) || fail "no window appeared"
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
wait_for 30 "the window was not shown" viewable "$wid"
xdotool windowactivate --sync "$wid" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$wid")"
x0=$X y0=$Y

# Drag on the title: the window follows by the same distance. The window manager moves it from the
# moment it takes the drag over, so the pointer, at its last place, nudges it until it is there.
moved_to() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$X" = "$1" ] && [ "$Y" = "$2" ]; }
xdotool mousemove "$((x0 + 200))" "$((y0 + 17))" mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove "$((x0 + 200 - step * 20))" "$((y0 + 17 + step * 20))"; done
follows() {
  xdotool mousemove "$((x0 + 101))" "$((y0 + 117))" mousemove "$((x0 + 100))" "$((y0 + 117))"
  moved_to $((x0 - 100)) $((y0 + 100))
}
wait_until 30 follows || { xdotool mouseup 1; fail "dragged to ($X,$Y), expected ($((x0 - 100)),$((y0 + 100)))"; }
xdotool mouseup 1

# A drag that starts on the close button is a click area, not a move. The launcher reads where the
# pointer is once a frame, so the steps wait for the frames that show them: the close button
# hovered (red) before the press; after the drag off it, a frame without the red, which the
# launcher draws only once it has taken the press (a press it had not yet taken when the pointer
# went on to Browse would land there, a click on Browse); Browse hovered before its click.
# (Whether the press started a move is decided as it arrives; the window is looked at once the
# folder picker below has opened.)
xdotool mousemove "$((X + 739))" "$((Y + 17))"
wait_shot 60 "the close button is not hovered" window-manager-close 756 4 "196,43,51"
xdotool mousedown 1 mousemove "$((X + 700))" "$((Y + 200))" mouseup 1
wait_shot 60 "the close button stayed hovered after the drag off it" window-manager-close-left 756 4 "15,21,34"

# Browse: the native picker; typing a folder and Enter chooses it; the choice is saved as UTF-8.
xdotool mousemove "$((X + 679))" "$((Y + 314))"
wait_shot 60 "Browse is not hovered" window-manager-browse 650 305 "26,40,62"
xdotool click 1
picker() { xdotool search --onlyvisible --name '^Choose the Among Us folder$' 2>/dev/null | head -n 1; }
picker_active() { [ -n "$(picker)" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$(picker)" ]; }
wait_for 60 "the folder picker did not open" picker_active
kill -0 "$launcher_pid" 2>/dev/null || fail "a drag off the close button closed the window"
moved_to $((x0 - 100)) $((y0 + 100)) || fail "a drag from the close button moved the window to ($X,$Y)"
import -window root "$artefacts/window-folder-picker.png"
xdotool type --delay 20 "$folder/"
xdotool key Return
settings="$work/config/Vortelin Launcher/settings.json"
expected=$(printf '{"gameFolder":"%s"}' "$folder")
chosen() { [ "$(cat "$settings" 2>/dev/null)" = "$expected" ]; }
wait_until 60 chosen || fail "settings after Browse: $(cat "$settings" 2>/dev/null)"

# Minimise iconifies the window.
picker_gone() { [ -z "$(picker)" ]; }
wait_for 30 "the folder picker did not close" picker_gone
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove "$((X + 697))" "$((Y + 17))" click 1
iconic() { xprop -id "$wid" WM_STATE | grep -qi iconic; }
wait_until 30 iconic || fail "minimise did not iconify the window: $(xprop -id "$wid" WM_STATE)"

echo "window manager check passed"
