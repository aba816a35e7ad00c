#!/usr/bin/env bash
# "Check files" over an installed mod of MB megabytes against sha256sum over the same files, in one
# run, warm (both read from the page cache after a first pass), ROUNDS times each, alternating.
#   tools/bench/check_files.sh BUILD_DIR WORK_FOLDER [MB] [ROUNDS]
set -euo pipefail
build=${1:?usage: check_files.sh BUILD_DIR WORK_FOLDER [MB] [ROUNDS]}
# Absolute: the script changes into it and passes it on.
work=$(realpath -m "${2:?missing WORK_FOLDER}")
mb=${3:-600}
rounds=${4:-5}
bench=$(realpath "$build/tools/vortelin-bench")
rm -rf "$work"
mkdir -p "$work"
"$bench" check-setup "$work" "$mb"
cd "$work"
list=$(mktemp)
python3 -c 'import json,sys; print("\n".join(json.load(open("BepInEx/vortelin-installed.json"))["bench"]))' >"$list"
xargs -d '\n' -a "$list" sha256sum >/dev/null  # into the page cache

# A check that fails stops the run: its time would read as a result.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null || { echo "failed ($?): $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for round in $(seq "$rounds"); do
  a=$(seconds xargs -d '\n' -a "$list" sha256sum)
  b=$(seconds "$bench" check "$work")
  printf 'round %d: sha256sum %.3f s | vortelin-bench check %.3f s (%.2fx)\n' "$round" "$a" "$b" "$(echo "$b / $a" | bc -l)"
done
"$bench" check "$work" | head -1
rm -f "$list"
