#!/usr/bin/env bash
# Runs the MinGW-built platform test under Wine, in a Wine prefix of its own.
#   run_platform_test.sh WINE WINESERVER TEST_EXE PREFIX
# TEST_EXE is empty when MinGW was missing at configure time. Exits 77 (skipped) when Wine or
# MinGW is missing.
set -uo pipefail
wine=$1
wineserver=$2
exe=$3
prefix=$4

if [ ! -x "$wine" ]; then
  echo "wine64 not found; run scripts/setup.sh. Skipped."
  exit 77
fi
if [ -z "$exe" ]; then
  echo "No MinGW compiler at configure time, so the test program was not built; run scripts/setup.sh. Skipped."
  exit 77
fi
if [ ! -f "$exe" ]; then
  echo "$exe is missing: build first."
  exit 1
fi

export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko install prompts while the prefix is made; the test needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

arguments=()
if [ -n "${DISPLAY:-}" ]; then
  arguments=(--with-picker)
else
  echo "No X display: the folder picker is not checked."
fi

"$wine" "$exe" "${arguments[@]}"
status=$?
# The prefix is this test's own: stop its wineserver and desktop rather than leave them behind.
[ -x "$wineserver" ] && "$wineserver" -k 2>/dev/null
exit $status
