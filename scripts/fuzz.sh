#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-16 (address and undefined-behaviour sanitizers)
# in build/fuzz and runs each one, from the seed corpus and dictionary in fuzz/, for a short time:
# CTest entries (preset fuzz), one per core at once.
#   scripts/fuzz.sh [SECONDS]   seconds per target (default 30, or $FUZZ_SECONDS)
# A target that finds a crash or breaks one of its rules fails; the input is kept in
# build/fuzz/artifacts/. Needs clang-16 and libclang-rt-16-dev (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
cmake --preset fuzz -DVORTELIN_FUZZ_SECONDS="${1:-${FUZZ_SECONDS:-30}}" "${compiler_cache_args[@]}" >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
ctest --preset fuzz -j "$(nproc)"
