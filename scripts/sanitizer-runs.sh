#!/usr/bin/env bash
# The logic and UI test programs of the address/undefined-behaviour build and of the thread
# sanitizer build, side by side (they wait on their loopback servers and workers much of the time).
# Prints each run's output after both have ended; fails when either failed.
#   scripts/sanitizer-runs.sh ASAN_BUILD TSAN_BUILD
set -euo pipefail
asan=$1 tsan=$2
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The build stops at the first undefined behaviour; UBSAN_OPTIONS makes that the run's failure, with
# the stack of where it happened. Any thread sanitizer report fails the run too.
(
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  "$asan/tests/vortelin-tests" && "$asan/tests/vortelin-ui-tests"
) >"$logs/asan" 2>&1 &
asan_pid=$!
(
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
  "$tsan/tests/vortelin-tests" && "$tsan/tests/vortelin-ui-tests"
) >"$logs/tsan" 2>&1 &
tsan_pid=$!
asan_status=0 tsan_status=0
wait "$asan_pid" || asan_status=$?
wait "$tsan_pid" || tsan_status=$?
echo "== asan run (exit $asan_status)"
cat "$logs/asan"
echo "== tsan run (exit $tsan_status)"
cat "$logs/tsan"
# (Two tests, not one `&&` list: set -e does not stop at a failed left side of `&&`.)
if [ "$asan_status" -ne 0 ] || [ "$tsan_status" -ne 0 ]; then
  echo "sanitizer runs failed: asan exit $asan_status, tsan exit $tsan_status"
  exit 1
fi
echo "sanitizer runs passed"
