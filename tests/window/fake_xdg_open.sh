#!/usr/bin/env bash
# Stands in for xdg-open during the end-to-end check (put first on PATH under the name xdg-open):
# records every address or folder the launcher opens, and hands web addresses to the fake browser.
set -euo pipefail
echo "$1" >>"${FAKE_OPENER_LOG:-/dev/null}"
case "$1" in
  http://* | https://*) exec "$(dirname "$(readlink -f "$0")")/fake_browser.sh" "$1" ;;
esac
