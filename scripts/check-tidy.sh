#!/usr/bin/env bash
# clang-tidy over the program's own sources with the checks in .clang-tidy (bugs, not style).
#   scripts/check-tidy.sh BUILD_DIR     (a configured build with compile_commands.json)
# clang-tidy 16 is used because it parses libstdc++ 12's <expected> once told that concepts are
# complete; Debian's clang 16 calls C++23 "c++2b".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-tidy.sh BUILD_DIR}
tidy=$(command -v run-clang-tidy-16 || true)
[ -n "$tidy" ] || { echo "run-clang-tidy-16 not found: run scripts/setup.sh" >&2; exit 1; }

# The sources of the three libraries, platform files of other systems left out.
mapfile -t sources < <(git ls-files 'src/*.cpp' | grep -v -E '_windows\.cpp$|folder_picker_none\.cpp$')
"$tidy" -quiet -p "$build" -j "$(nproc)" \
  -extra-arg=-std=c++2b -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L \
  -extra-arg=-Wno-builtin-macro-redefined -extra-arg=-Wno-unknown-warning-option \
  "${sources[@]}"
