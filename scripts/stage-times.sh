# shellcheck shell=bash disable=SC2034
# Sourced by scripts/test.sh. `stage NAME` ends the running stage and starts NAME. When the run
# ends, also after a failure, every stage's wall time is printed, one line each, so a slow stage
# shows in every log; then the compiler cache's hit rate.
#
# `stage_beside NAME COMMAND...` starts a stage beside the following ones; `stage_join NAME` waits
# for it, prints its output (the last line also in stage_join_last) and fails when it failed. CTest
# runs one build's entries side by side, not two builds' (the sanitizer runs beside the Windows
# tests), and the Windows libraries are no build of this tree: those the script runs beside itself,
# each in a process group of its own, so a failed run stops all of it.
stage_lines=()
stage_name=""
stage_started=$SECONDS
declare -A stage_beside_pid stage_beside_log stage_beside_started

stage_close() {  # stage_close [FAILED]
  [ -n "$stage_name" ] || return 0
  stage_lines+=("$(printf '%-16s %6d s%s' "$stage_name" $((SECONDS - stage_started)) "${1:+  $1}")")
  stage_name=""
}

stage() {
  stage_close
  stage_name=$1
  stage_started=$SECONDS
  echo "== $stage_name"
}

stage_beside() {
  local name=$1
  shift
  stage_beside_log[$name]=$(mktemp)
  stage_beside_started[$name]=$SECONDS
  set -m
  "$@" >"${stage_beside_log[$name]}" 2>&1 </dev/null &
  stage_beside_pid[$name]=$!
  set +m
  echo "== $name: started beside the next stages"
}

stage_join() {  # stage_join NAME [NOTE]
  local name=$1 status=0
  wait "${stage_beside_pid[$name]}" || status=$?
  echo "== $name (beside the stages before, exit $status)"
  cat "${stage_beside_log[$name]}"
  stage_join_last=$(tail -n 1 "${stage_beside_log[$name]}")
  rm -f "${stage_beside_log[$name]}"
  unset "stage_beside_pid[$name]"
  stage_lines+=("$(printf '%-16s %6d s  (beside)%s%s' "$name" $((SECONDS - stage_beside_started[$name])) \
    "${2:+  $2}" "$([ "$status" -eq 0 ] || echo "  exit $status")")")
  return "$status"
}

stage_report() {
  local status=$? line name
  if [ "$status" -ne 0 ]; then stage_close FAILED; else stage_close; fi
  # Stages still beside a failed one end with it; those that had ended show how.
  for name in "${!stage_beside_pid[@]}"; do
    if jobs -rp | grep -qx "${stage_beside_pid[$name]}"; then
      kill -- -"${stage_beside_pid[$name]}" 2>/dev/null
      stage_join "$name" STOPPED || true
    else
      stage_join "$name" "ended before the failure" || true
    fi
  done
  echo "== stage times"
  for line in "${stage_lines[@]}"; do echo "stage $line"; done
  printf 'stage %-16s %6d s\n' total "$SECONDS"
  if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
    echo "== compiler cache ($CCACHE_DIR)"
    ccache --show-stats 2>/dev/null | sed -n '/^Cacheable calls/,/^Local storage/p;/Cache size/p' || true
  fi
  return "$status"
}
trap stage_report EXIT
