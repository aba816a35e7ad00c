#!/usr/bin/env bash
# Runs a real-window check (default: end_to_end) N times while CPU hogs (`yes`, one per core) keep
# every core busy, each run through CTest in a network namespace of its own under Xvfb. Prints each
# run's result and time, then the total; the hogs end with the script, however it ends. The logs of
# failed runs stay in the results folder.
#   tools/measure/window_check_under_load.sh [-n RUNS] [-t TEST] [-j HOGS] [BUILD_DIR]
# e.g. tools/measure/window_check_under_load.sh -n 10 build/test
#      tools/measure/window_check_under_load.sh -n 10 -t keyboard_check build/test
# The build is the test build (see scripts/test.sh: the demo release key, the sign-in state).
# Needs root (the namespace; the sign-in port is reserved in it) or unprivileged user namespaces.
set -euo pipefail
runs=10
test_name=end_to_end
hogs=$(nproc)
while getopts "n:t:j:" option; do
  case $option in
    n) runs=$OPTARG ;;
    t) test_name=$OPTARG ;;
    j) hogs=$OPTARG ;;
    *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(realpath "${1:-build/test}")
[ -f "$build/CTestTestfile.cmake" ] || { echo "no CTest build at $build" >&2; exit 2; }
ctest --test-dir "$build" -N -R "^${test_name}\$" | grep -q "Total Tests: 1" ||
  { echo "no test named $test_name in $build" >&2; exit 2; }

results=$(mktemp -d "${TMPDIR:-/tmp}/window-load.XXXXXX")
hog_pids=()
run_pid=""
stop() {
  # A run still going (interrupted) ends with everything it started: it has a process group of its own.
  [ -n "$run_pid" ] && kill -- "-$run_pid" 2>/dev/null || true
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$hogs"); do
  yes >/dev/null &
  hog_pids+=("$!")
done

unshare_args=(-n)
[ "$(id -u)" -eq 0 ] || unshare_args=(-r -n)
echo "$test_name, $runs runs beside $hogs CPU hogs; logs in $results"
passed=0
for run in $(seq "$runs"); do
  log="$results/run-$run.log"
  started=$SECONDS
  setsid unshare "${unshare_args[@]}" bash -c '
    ip link set lo up
    sysctl -q -w net.ipv4.ip_local_reserved_ports=41720 2>/dev/null || true
    xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir "$1" -V -R "^$2\$"' \
    _ "$build" "$test_name" >"$log" 2>&1 &
  run_pid=$!
  code=0
  wait "$run_pid" || code=$?
  run_pid=""
  if [ "$code" = 0 ]; then
    passed=$((passed + 1))
    # A check's notes (e.g. the keyboard check's typed fallback) are shown, and its log kept.
    if grep -qE '^([0-9]+: )?NOTE' "$log"; then
      echo "run $run: pass ($((SECONDS - started)) s), with notes:"
      grep -E '^([0-9]+: )?NOTE' "$log" | sed -E 's/^([0-9]+: )?/  /'
    else
      echo "run $run: pass ($((SECONDS - started)) s)"
      rm -f "$log"
    fi
  else
    echo "run $run: FAIL ($((SECONDS - started)) s): $(grep -m1 -E '^([0-9]+: )?FAIL' "$log" || tail -n 1 "$log")"
  fi
done
echo "$test_name passed $passed of $runs beside $hogs CPU hogs"
[ "$passed" = "$runs" ]
