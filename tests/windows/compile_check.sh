#!/usr/bin/env bash
# Compiles, with MinGW, the Windows platform files and every core file that needs no third-party
# library, so an error that only the Windows build would meet shows up on Linux.
#   compile_check.sh COMPILER CORE_DIR FLAGS...
# Exits 77 (skipped) when the MinGW compiler is missing.
set -uo pipefail
compiler=$1
src=$2
shift 2

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "MinGW compiler not found ($compiler); run scripts/setup.sh. Skipped."
  exit 77
fi

# Core files that include a third-party header (nlohmann/json, OpenSSL) stay out.
excluded=(support/json_text.cpp support/sha256.cpp game/epic_manifest.cpp)

cd "$src" || exit 1
files=()
for file in support/*.cpp tasks/*.hpp tasks/*.cpp game/*.cpp platform/*_windows.cpp platform/windows_*.cpp \
  server/callback_*.cpp mods/entry_path.cpp \
  ../window/*_windows.cpp; do
  [ -e "$file" ] || continue
  for skip in "${excluded[@]}"; do [ "$file" = "$skip" ] && continue 2; done
  files+=("$file")
done

failed=0
for file in "${files[@]}"; do
  # A header is checked through an empty file that includes it (as its own main file, its
  # #pragma once would be a warning).
  case $file in
    *.hpp) input=(-include "$file" -x c++ /dev/null) ;;
    *) input=("$file") ;;
  esac
  if "$compiler" -I. "$@" -fsyntax-only "${input[@]}"; then
    echo "ok      $file"
  else
    echo "FAILED  $file"
    failed=1
  fi
done
exit $failed
