#!/usr/bin/env bash
# The Wine prefix in which the Windows build's tests run, kept outside the clone so later runs
# reuse it (making one takes a while).
#
#   scripts/windows-wine.sh                    makes the prefix when needed, prints its path
#   scripts/windows-wine.sh run PROGRAM ARGS   runs a Windows program in it (the CMake emulator of
#                                              the windows-mingw preset), with its exit code
#   scripts/windows-wine.sh stop               ends the prefix's wineserver and the programs in it
#                                              (else it ends 30 s after the last program)
#
# The prefix lives in $VORTELIN_WINE_CACHE (default /var/cache/vortelin/wine) under a key made of
# the Wine version and the part of this script that makes the prefix. It is made in a temporary folder by `wineboot -i`
# and renamed into place once its wineserver has finished, so a killed run leaves nothing that
# looks usable.
set -euo pipefail

wine=${VORTELIN_WINE:-/usr/lib/wine/wine64}
wineserver=${VORTELIN_WINESERVER:-/usr/lib/wine/wineserver}
cache_root=${VORTELIN_WINE_CACHE:-/var/cache/vortelin/wine}

log() { echo "windows-wine: $*" >&2; }

if [ ! -x "$wine" ]; then
  log "$wine is missing: run scripts/setup.sh"
  exit 1
fi

export WINEDEBUG=-all
# No Mono or Gecko install prompts: nothing here needs .NET or the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

version=$("$wine" --version 2>/dev/null || echo unknown)

make_prefix() {
  [ -f "$prefix/.complete" ] && return 0
  mkdir -p "$cache_root"
  exec 8>"$cache_root/.lock"
  flock 8
  if [ ! -f "$prefix/.complete" ]; then
    local started building
    started=$(date +%s)
    building=$(mktemp -d "$cache_root/.building-$key-XXXXXX")
    log "making the Wine prefix ($version) in $building"
    WINEPREFIX=$building "$wine" wineboot -i >/dev/null 2>&1 || { rm -rf "$building"; log "wineboot failed"; exit 1; }
    # The prefix's files are complete only once its wineserver has written the registry and left.
    WINEPREFIX=$building "$wineserver" -w
    # wineboot links the user's shell folders (Desktop, Documents, ...) to $HOME as it found it.
    # They become folders of the prefix's own: the tests write nothing outside it, and the prefix
    # does not depend on whose HOME runs it (the folder dialog crashes on a link whose target went).
    find "$building/drive_c/users" -type l | while read -r link; do
      rm "$link" && mkdir "$link"
    done
    date -u +%FT%TZ >"$building/.complete"
    rm -rf "$prefix"
    mv -T "$building" "$prefix"
    log "made $prefix in $(($(date +%s) - started)) s"
  fi
  flock -u 8
  exec 8>&-
}

# Keeps the prefix's wineserver and its system programs running between the programs started in
# it, detached from their output: otherwise every program starts them again, and a caller reading
# the program's output (CTest) waits for them to leave as well, seconds per test. The server ends
# by itself 30 s after the last program, or at `stop`.
# Keyed on what shapes the prefix (a prefix takes ~700 MB, so changes elsewhere in this script
# keep it).
key=$({ echo "$version $WINEARCH $WINEDLLOVERRIDES"; declare -f make_prefix; } | sha256sum | cut -c1-16)
prefix=$cache_root/$key

warm_up() {
  local socket
  socket=/tmp/.wine-$(id -u)/$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))/socket
  [ -S "$socket" ] && return 0
  WINEPREFIX=$prefix setsid "$wineserver" -p30 </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$prefix setsid "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

case ${1:-} in
  "")
    make_prefix
    echo "$prefix"
    ;;
  run)
    shift
    [ $# -ge 1 ] || { log "run needs a program"; exit 2; }
    make_prefix
    warm_up
    export WINEPREFIX=$prefix
    # A crash ends the program at once, and so fails its test: Wine's debugger would attach, wait
    # for an answer no one gives, and hold the test (and whatever the crashed program held, such as
    # the clipboard) until its timeout.
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
    # A program that fails before it prints anything still leaves its exit code in the test's output.
    status=0
    "$wine" "$@" || status=$?
    [ "$status" -eq 0 ] || log "$(basename "$1") exited with $status"
    exit "$status"
    ;;
  stop)
    if [ -f "$prefix/.complete" ]; then WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true; fi
    ;;
  *)
    log "unknown command $1"
    exit 2
    ;;
esac
