# shellcheck shell=bash disable=SC2034
# Sourced by scripts/test.sh. `stage NAME` ends the running stage and starts NAME. When the run
# ends, also after a failure, every stage's wall time and the CPU time of its commands are printed,
# one line each, so a slow stage shows in every log; then the compiler cache's hit rate.
#
# `stage_beside NAME COMMAND...` starts a stage that needs nothing from the ones that follow at the
# lowest priority beside them, so it takes only the CPU they leave idle (test runs mostly wait);
# with --normal-priority it shares the CPU with them evenly instead (for test runs, whose waits
# and time limits must not starve behind a build). `stage_join NAME` raises it to normal
# priority, waits for it and prints its output. Its line gives
# its own wall time, and the stage it was joined in counts only the wait.
stage_lines=()
stage_name=""
stage_wall=0
stage_cpu=0
stage_run_started=$SECONDS
stage_times_file=$(mktemp)

# CPU seconds (user + system, hundredths) of the finished child processes so far.
# Sets stage_cpu_value. (`times` must run in this shell, never in $(...): a subshell would see only
# its own children.)
stage_cpu_now() {
  times >"$stage_times_file"
  stage_cpu_value=$(tail -n 1 "$stage_times_file" |
    awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } printf "%d", s * 100 }')
}

stage_close() {  # stage_close [FAILED]
  [ -n "$stage_name" ] || return 0
  stage_cpu_now
  local cpu=$((stage_cpu_value - stage_cpu))
  stage_lines+=("$(printf '%-14s %6d s  (cpu %d s)%s' "$stage_name" $((SECONDS - stage_wall)) $((cpu / 100)) "${1:+  $1}")")
  stage_name=""
}

stage() {
  stage_close
  stage_name=$1
  stage_wall=$SECONDS
  stage_cpu_now
  stage_cpu=$stage_cpu_value
  echo "== $stage_name"
}

declare -A stage_beside_pid stage_beside_log stage_beside_started
stage_beside() {
  local niceness=19
  if [ "$1" = --normal-priority ]; then
    niceness=0
    shift
  fi
  local name=$1
  shift
  stage_beside_log[$name]=$(mktemp)
  stage_beside_started[$name]=$SECONDS
  nice -n "$niceness" "$@" >"${stage_beside_log[$name]}" 2>&1 </dev/null &
  stage_beside_pid[$name]=$!
  echo "== $name: started beside the next stages"
}

# The process started by stage_beside and all its descendants.
stage_beside_processes() {
  ps -e -o pid= -o ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) for (q = p; q > 1; q = parent[q]) if (q == root) { print p; break } }'
}

# Prints the stage's output; its last line is also left in stage_join_last. (Not in a subshell:
# only this shell can wait for it.)
stage_join() {
  local name=$1 pid=${stage_beside_pid[$1]} status=0 cpu
  # Back to the normal priority for the wait. Linux keeps a priority per thread, and a worker
  # thread started while the stage was niced (clang-tidy's pool) forks its compiles at its own, so
  # every thread of every process is reniced, not only each process's first one.
  stage_beside_processes "$pid" | while read -r process; do ls "/proc/$process/task" 2>/dev/null; done |
    xargs -r renice -n 0 -p >/dev/null 2>&1 || true
  stage_cpu_now
  cpu=$stage_cpu_value
  wait "$pid" || status=$?
  # Its CPU time is its own, not the running stage's.
  stage_cpu_now
  cpu=$((stage_cpu_value - cpu))
  stage_cpu=$((stage_cpu + cpu))
  unset "stage_beside_pid[$name]"
  cat "${stage_beside_log[$name]}"
  stage_join_last=$(tail -n 1 "${stage_beside_log[$name]}")
  rm -f "${stage_beside_log[$name]}"
  stage_lines+=("$(printf '%-14s %6d s  (cpu %d s, beside the stages before)%s' "$name" \
    $((SECONDS - stage_beside_started[$name])) $((cpu / 100)) "$([ $status -eq 0 ] || echo "  FAILED")")")
  return $status
}

stage_report() {
  local status=$? name pid
  if [ "$status" -ne 0 ]; then stage_close FAILED; else stage_close; fi
  # Stages still running beside a failed one end with it. One that had already ended is reaped
  # here: its output and result are shown too, so a failed run still tells whether, say, the
  # sanitizer runs passed (its time is unknown, and it says so).
  local ended_status
  for name in "${!stage_beside_pid[@]}"; do
    pid=${stage_beside_pid[$name]}
    if ps -o stat= -p "$pid" 2>/dev/null | grep -qv '^Z'; then
      stage_beside_processes "$pid" | xargs -r kill 2>/dev/null || true
      stage_lines+=("$(printf '%-14s %6d s  (beside the stages before)  STOPPED' "$name" $((SECONDS - stage_beside_started[$name])))")
    else
      ended_status=0
      wait "$pid" 2>/dev/null || ended_status=$?
      echo "== $name (ended beside the stages before, exit $ended_status)"
      cat "${stage_beside_log[$name]}" 2>/dev/null || true
      stage_lines+=("$(printf '%-14s %8s  (beside the stages before)  ended, exit %d, not waited for' "$name" "?" "$ended_status")")
    fi
    rm -f "${stage_beside_log[$name]}"
  done
  echo "== stage times"
  local line
  for line in "${stage_lines[@]}"; do echo "stage $line"; done
  printf 'stage %-14s %6d s\n' total $((SECONDS - stage_run_started))
  rm -f "$stage_times_file"
  if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
    echo "== compiler cache ($CCACHE_DIR)"
    ccache --show-stats 2>/dev/null | sed -n '/^Cacheable calls/,/^Local storage/p;/Cache size/p' || true
  fi
  return "$status"
}
trap stage_report EXIT
