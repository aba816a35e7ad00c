#!/usr/bin/env bash
# One launcher per settings folder, in real windows under a window manager (openbox): a second start
# brings the running (minimised) window back to the front and ends with code 0, so there is never a
# second window; two starts at once (a double-click) make one window; a launcher with other settings
# has a window of its own; and a killed launcher does not block the next start.
# Usage: single_instance_check.sh <launcher> <artefact folder>
set -euo pipefail
launcher=$1
artefacts=$2
mkdir -p "$artefacts"
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }

work=$(mktemp -d)
wm_pid=""
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/single-instance-failure.png" 2>/dev/null || true
  exit 1
}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/waits.sh"

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 30 "openbox did not start" wm_running

# start <settings name>: a launcher with its own settings folder; its pid in $started.
start() {
  env -u APPDATA XDG_CONFIG_HOME="$work/$1" HOME="$work" "$launcher" >>"$work/$1.log" 2>&1 &
  started=$!
  pids+=("$started")
}
windows() { xdotool search --onlyvisible --name '^Vortelin Launcher$' 2>/dev/null | wc -l; }
ended() { ! kill -0 "$1" 2>/dev/null; }
exit_code() {
  set +e
  wait "$1"
  local code=$?
  set -e
  echo "$code"
}
stop() {
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# The first launcher, then minimised.
start one
first=$started
# (A search that meets a window as it closes ends with an X error: it is asked again.)
shown_window() { wid=$(xdotool search --onlyvisible --name '^Vortelin Launcher$' 2>/dev/null | head -n 1) && [ -n "$wid" ]; }
wait_for 60 "no window appeared" shown_window
wait_for 30 "the first window was not shown" viewable "$wid"
# Asked again until it takes: a request made while the window manager is still taking the new
# window in may be lost.
minimised() {
  xdotool windowminimize "$wid" 2>/dev/null || true
  wait_until 2 bash -c "! xwininfo -id $wid | grep -q 'Map State: IsViewable'"
}
wait_for 30 "the window could not be minimised" minimised

# A second start with the same settings: it ends at once with code 0, and the first window comes back
# to the front.
start one
second=$started
wait_for 60 "the second start did not end" ended "$second"
[ "$(exit_code "$second")" = 0 ] || fail "the second start did not end with code 0"
wait_for 60 "the first window did not come back" viewable "$wid"
wait_for 60 "the first window is not in front" active_is "$wid"
[ "$(windows)" = 1 ] || fail "$(windows) windows after the second start, expected 1"
kill -0 "$first" 2>/dev/null || fail "the first launcher ended"
import -window root "$artefacts/single-instance-raised.png"

# Other settings are another launcher: a window of its own.
start other
other=$started
wait_for 60 "a launcher with other settings opened no window" bash -c '[ "$(xdotool search --onlyvisible --name "^Vortelin Launcher$" | wc -l)" = 2 ]'
stop "$other"

# Killed, the first launcher leaves nothing that blocks the next start.
stop "$first"
wait_for 60 "the killed launcher's window stayed" bash -c '[ "$(xdotool search --onlyvisible --name "^Vortelin Launcher$" | wc -l)" = 0 ]'
start one
after_kill=$started
wait_for 60 "no window after the first launcher was killed" bash -c '[ "$(xdotool search --onlyvisible --name "^Vortelin Launcher$" | wc -l)" = 1 ]'
kill -0 "$after_kill" 2>/dev/null || fail "the start after the kill ended"
stop "$after_kill"
wait_for 60 "the window stayed" bash -c '[ "$(xdotool search --onlyvisible --name "^Vortelin Launcher$" | wc -l)" = 0 ]'

# A double-click: two starts at the same moment make one window; the other start ends with code 0.
start twice
a=$started
start twice
b=$started
wait_for 60 "no window after a double-click" bash -c '[ "$(xdotool search --onlyvisible --name "^Vortelin Launcher$" | wc -l)" -ge 1 ]'
wait_for 60 "neither start of the double-click ended" bash -c "! kill -0 $a 2>/dev/null || ! kill -0 $b 2>/dev/null"
[ "$(windows)" = 1 ] || fail "$(windows) windows after a double-click, expected 1"
if ended "$a"; then gone=$a; else gone=$b; fi
[ "$(exit_code "$gone")" = 0 ] || fail "the start that handed over did not end with code 0"
echo "single-instance check passed"
