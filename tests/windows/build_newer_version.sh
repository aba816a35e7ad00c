#!/usr/bin/env bash
# A real newer launcher for the update checks: the source as it is now, in a fresh copy whose version
# is raised (the project's and the compiled-in running version, as a release raises both), built as
# the given MinGW build tree was configured (its server, game server address and trusted release
# keys; the same compiler cache, so only what names the version compiles again).
# Usage: build_newer_version.sh <source folder> <MinGW build folder> <version> <output .exe>
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
version=$3
output=$4
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "build_newer_version: not a version: $version" >&2; exit 2; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
VORTELIN_WINDOWS_DEPS=$(cached VORTELIN_WINDOWS_DEPS)
export VORTELIN_WINDOWS_DEPS
[ -d "$VORTELIN_WINDOWS_DEPS" ] || { echo "build_newer_version: no Windows deps in $build_dir's cache" >&2; exit 1; }
server_url=$(cached VORTELIN_SERVER_URL)
game_server=$(cached VORTELIN_GAME_SERVER_ADDRESS)
keys=$(cached VORTELIN_RELEASE_KEYS)
keys_file=$(cached VORTELIN_RELEASE_KEYS_FILE)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$source_dir/scripts/fresh-copy.sh" bash -c '
  set -euo pipefail
  version=$1 server_url=$2 game_server=$3 keys=$4 keys_file=$5 output=$6
  sed -i "s/^project(VortelinLauncher VERSION [0-9.]*/project(VortelinLauncher VERSION $version/" CMakeLists.txt
  sed -i "s/kRunningVersion = \"[^\"]*\"/kRunningVersion = \"$version\"/" src/core/support/build_info.hpp
  grep -q "VERSION $version " CMakeLists.txt && grep -q "\"$version\"" src/core/support/build_info.hpp ||
    { echo "build_newer_version: the version is no longer set where this script sets it" >&2; exit 1; }
  source scripts/compiler-cache.sh
  cmake --preset windows-mingw -DVORTELIN_BUILD_TESTS=OFF -DVORTELIN_SERVER_URL="$server_url" \
    -DVORTELIN_GAME_SERVER_ADDRESS="$game_server" -DVORTELIN_RELEASE_KEYS="$keys" \
    -DVORTELIN_RELEASE_KEYS_FILE="$keys_file" "${compiler_cache_args[@]}"
  cmake --build --preset windows-mingw -j "$(nproc)" --target vortelin-launcher
  cp build/windows-mingw/src/vortelin-launcher.exe "$output"
' build-newer "$version" "$server_url" "$game_server" "$keys" "$keys_file" "$(realpath -m "$output")" >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
grep -qx "$version" <(strings -el "$output") || { echo "build_newer_version: no $version in the version resource" >&2; exit 1; }
