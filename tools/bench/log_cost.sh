#!/usr/bin/env bash
# What the launcher's log costs the UI thread during a download: the launcher update (2 MB) from the
# reference server at RATE bytes/s, in the real window, the UI thread sampled by perf for SECONDS.
# Prints the UI thread's CPU time and the share of its samples inside the log's functions.
# Needs a display (xvfb-run) and port 47631 (run it inside unshare -n, as the window checks).
#   tools/bench/log_cost.sh BUILD_DIR [SECONDS] [RATE]   (15 s at 50000 B/s: the download outlasts it)
set -euo pipefail
build=$(realpath "${1:?usage: log_cost.sh BUILD_DIR [SECONDS] [RATE]}")
seconds=${2:-15}
rate=${3:-50000}
work=$(mktemp -d)
server_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
poll() {  # poll <tries> <command...>: every 0.1 s until the command succeeds
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  echo "gave up waiting for: $*" >&2
  return 1
}

"$build/tools/make-demo-content" "$work/data" >/dev/null
mkdir -p "$work/config/Vortelin Launcher"
printf '{"gameFolder":"%s"}' "$work/data/game" >"$work/config/Vortelin Launcher/settings.json"
"$build/tools/community-server" --content "$work/data/content" --host 127.0.0.1 --port 47631 \
  --throttle "$rate" >"$work/server.log" 2>&1 &
server_pid=$!
poll 100 curl -fs -o /dev/null http://127.0.0.1:47631/launcher.json
env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/data/home" "$build/src/vortelin-launcher" \
  >"$work/launcher.out" 2>&1 &
launcher_pid=$!
found() { wid=$(xdotool search --name '^Vortelin Launcher$' 2>/dev/null | head -n 1) && [ -n "$wid" ]; }
poll 200 found
log="$work/config/Vortelin Launcher/launcher.log"
poll 200 grep -qs "end release-check" "$log"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The update card's "Update", where the end-to-end check clicks it, once the card is drawn.
press_update() {
  xdotool mousemove $((X + 673)) $((Y + 221)) click 1
  poll 10 grep -qs "start release-download" "$log" 2>/dev/null
}
poll 20 press_update
xdotool mousemove $((X + 300)) $((Y + 480))

ticks() { awk '{print $14 + $15}' "/proc/$launcher_pid/task/$launcher_pid/stat"; }
before=$(ticks)
perf record -q -F 4000 --call-graph dwarf,16384 -t "$launcher_pid" -o "$work/perf.data" -- sleep "$seconds" 2>/dev/null
after=$(ticks)
# The reports are read in part: perf is cut off mid-output, which is no failure here.
set +e +o pipefail
grep -q "end release-download" "$log" && echo "NOTE: the download ended within the sampled time"
samples=$(perf report -i "$work/perf.data" --stdio 2>/dev/null | sed -n 's/^# Samples: \([0-9]*\).*/\1/p;T;q')
# Inclusive: what the log's functions and the status line's logging cost, callees included.
in_log=$(perf report -i "$work/perf.data" --children --sort symbol --stdio -g none 2>/dev/null |
  grep -E "^ +[0-9.]+%" | grep -E "vortelin::(log_line|LogWriter::|LauncherApp::log_status_change|redact)" |
  awk '{ if ($1 + 0 > most) most = $1 + 0 } END { print most + 0 }')
echo "UI thread: $((after - before)) ticks of 1/$(getconf CLK_TCK) s CPU over $seconds s of download"
echo "UI thread samples: $samples; share inside the log's functions: ${in_log}%"
