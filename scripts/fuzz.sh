#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-16 (address and undefined-behaviour sanitizers)
# in build/fuzz and runs each one, from the seed corpus and dictionary in fuzz/, for a short time.
#   scripts/fuzz.sh [SECONDS]   seconds per target (default 30, or $FUZZ_SECONDS)
# A target that finds a crash or breaks one of its rules stops the script; the input is kept in
# build/fuzz/artifacts/. Needs clang-16 and libclang-rt-16-dev (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-30}}
build=build/fuzz
targets=(version_scan region_config installed_record entry_name extract_package callback_request minisign_signature)

source scripts/compiler-cache.sh
cmake --preset fuzz "${compiler_cache_args[@]}" >/dev/null
cmake --build --preset fuzz -j2

# New inputs and the targets' scratch folders go to memory (fsync is free there); the seeds in the
# repository stay as they are.
scratch=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/vortelin-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/artifacts"
# Reports with function names and lines, where a symbolizer is installed.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer; fi
export UBSAN_OPTIONS=print_stacktrace=1

fuzz_one() {
  local target=$1
  mkdir -p "$scratch/corpus/$target" "$scratch/tmp/$target"
  TMPDIR=$scratch/tmp/$target "$build/fuzz/fuzz-$target" "$scratch/corpus/$target" "fuzz/corpus/$target" \
    -dict="fuzz/dict/$target.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 2>"$scratch/$target.log"
}

# Each target runs single-threaded, so as many run side by side as there are cores: each still
# gets its full time on a core of its own.
jobs=${FUZZ_JOBS:-$(nproc)}
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for target in "${batch[@]}"; do
    echo "== fuzz-$target: ${seconds}s"
    fuzz_one "$target" &
    pids+=($!)
  done
  failed=()
  for i in "${!batch[@]}"; do
    wait "${pids[$i]}" || failed+=("${batch[$i]}")
  done
  for target in "${batch[@]}"; do
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$scratch/$target.log" | tail -n 2 | sed "s/^/fuzz-$target: /"
  done
  for target in "${failed[@]}"; do
    tail -n 60 "$scratch/$target.log"
    echo "fuzz-$target failed; input kept in $build/artifacts/"
  done
  [ ${#failed[@]} -eq 0 ] || exit 1
done
echo "fuzzing: ${#targets[@]} targets, ${seconds}s each, no finding"
