# shellcheck shell=bash
# Sourced by scripts/test.sh. `stage NAME` ends the running stage and starts NAME. When the run
# ends, also after a failure, every stage's wall time is printed, one line each, so a slow stage
# shows in every log; then the compiler cache's hit rate.
stage_lines=()
stage_name=""
stage_started=$SECONDS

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

stage_report() {
  local status=$? line
  if [ "$status" -ne 0 ]; then stage_close FAILED; else stage_close; fi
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
