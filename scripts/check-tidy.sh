#!/usr/bin/env bash
# clang-tidy over the program's own sources with the checks in .clang-tidy (bugs, not style).
#   scripts/check-tidy.sh BUILD_DIR [SOURCE...]   (a configured build with compile_commands.json;
#                                                 default: every source of the three libraries)
# With the MinGW build (build/windows-mingw) it checks the Windows platform files, which no Linux
# build compiles, as that build compiles them: clang parses for the MinGW target, with the MinGW
# compiler's own C++ library headers.
# clang-tidy 16 is used because it parses libstdc++ 12's <expected> once told that concepts are
# complete; Debian's clang 16 calls C++23 "c++2b".
#
# A source is checked again only when something clang-tidy reads for it has changed: its passing
# results are kept in $VORTELIN_TIDY_CACHE (default /var/cache/vortelin/tidy) under a hash of its
# preprocessed text, its compile command, .clang-tidy and clang-tidy's version (see
# tidy_results.py). So a changed header re-checks every source that includes it, a changed
# .clang-tidy re-checks everything, and a fresh clone still skips what an earlier run passed. This
# is kept here because no tool we use keeps it: ninja's record of what is up to date lives in the
# build folder, and ccache keeps what compilers write, not a checker's verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-tidy.sh BUILD_DIR [SOURCE...]}
shift
tidy=$(command -v clang-tidy-16 || true)
clang=$(command -v clang++-16 || true)
[ -n "$tidy" ] && [ -n "$clang" ] || { echo "clang-tidy-16 or clang++-16 not found: run scripts/setup.sh" >&2; exit 1; }
cache=${VORTELIN_TIDY_CACHE:-/var/cache/vortelin/tidy}
mkdir -p "$cache"

extra=(-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined
  -Wno-unknown-warning-option)
# The compiler the build's C++ compile commands name.
compiler=$(python3 -c 'import json, shlex, sys
for e in json.load(open(sys.argv[1])):
    if e["file"].endswith(".cpp"):
        print(e["arguments"][0] if "arguments" in e else shlex.split(e["command"])[0]); break' \
  "$build/compile_commands.json")
windows_files='_windows\.cpp$|/windows_[^/]*\.cpp$'
if [[ "$compiler" == *mingw32* ]]; then
  # Clang finds MinGW's C headers by itself but not its libstdc++: those are the C++ folders the
  # MinGW compiler searches.
  extra+=(--target=x86_64-w64-mingw32)
  while read -r folder; do extra+=("-stdlib++-isystem$folder"); done < <(
    "$compiler" -E -v -x c++ /dev/null -o /dev/null 2>&1 | sed -n '/^#include <...> search starts/,/^End of search/p' |
      sed -n 's|^ \(/.*/include/c++.*\)$|\1|p' | xargs -r realpath)
  default_sources() { git ls-files 'src/*.cpp' | grep -E "$windows_files"; }
else
  # The sources of the three libraries, platform files of other systems left out.
  default_sources() { git ls-files 'src/*.cpp' | grep -v -E "$windows_files|folder_picker_none\.cpp$"; }
fi
if [ $# -gt 0 ]; then
  sources=("$@")
else
  mapfile -t sources < <(default_sources)
fi
exec python3 -B scripts/tidy_results.py "$PWD" "$build" "$cache" "$tidy" "$clang" "$(nproc)" -- "${extra[@]}" -- "${sources[@]}"
