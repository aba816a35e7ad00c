#!/usr/bin/env bash
# Cancels COUNT installs of one package at random moments between the start and the time an
# uncancelled install takes, and prints how long each job took to end after its cancel (with the
# stage it was in), then the slowest, the median and how many took over 100 ms. Moments past the
# point of no return (the move step, where the window offers no Cancel) are listed, not timed.
#   tools/bench/random_cancels.sh BUILD_DIR URL SHA256 WORK_FOLDER [COUNT]
set -euo pipefail
build=${1:?usage: random_cancels.sh BUILD_DIR URL SHA256 WORK_FOLDER [COUNT]}
url=${2:?missing URL}
sha=${3:?missing SHA256}
work=$(realpath -m "${4:?missing WORK_FOLDER}")
count=${5:-120}
bench=$(realpath "$build/tools/vortelin-bench")

# The quickest of three uncancelled installs: on a loaded machine one can take twice as long, and
# cancels past a quick install's end would find nothing left to cancel.
whole=
for _ in 1 2 3; do
  rm -rf "$work"
  "$bench" install "$url" "$sha" "$work" >"$work.out" || { cat "$work.out" >&2; exit 1; }
  took=$(awk '/^total/ { print int($2) }' "$work.out")
  if [ -z "$whole" ] || [ "$took" -lt "$whole" ]; then whole=$took; fi
done
echo "an uncancelled install: $whole ms"
times=()
for run in $(seq "$count"); do
  rm -rf "$work"
  at=$(( RANDOM * 32768 + RANDOM ))
  at=$(( at % (whole + 1) ))
  out=$("$bench" install "$url" "$sha" "$work" --cancel-in "after:$at" || true)
  # The move step offers no Cancel (the window hides it): a moment there is no cancel to time.
  if late=$(echo "$out" | grep '^no cancel:'); then echo "run $run at $at ms: $late"; continue; fi
  line=$(echo "$out" | grep '^cancel to end of job' || true)
  [ -n "$line" ] || { echo "run $run: the job ended before its cancel at $at ms"; continue; }
  echo "run $run at $at ms: ${line#cancel to end of job: }"
  times+=("$(echo "$line" | awk '{ print $6 }')")
done
rm -rf "$work" "$work.out"
printf '%s\n' "${times[@]}" | sort -n | awk '
  { v[NR] = $1; if ($1 > 100) over++ }
  END { printf "%d cancels: slowest %.1f ms, median %.1f ms, %d over 100 ms\n", NR, v[NR], v[int((NR + 1) / 2)], over }'
