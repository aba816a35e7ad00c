#!/usr/bin/env bash
# The players' program holds no part of the draw log, which only the UI tests' build of the drawing
# code keeps (see ui/draw_log.hpp).
#   scripts/check-no-draw-log.sh PROGRAM...             fails when a program holds a draw-log symbol
#   scripts/check-no-draw-log.sh --present PROGRAM...   fails when one does not (the check sees them)
# A Windows .exe is read with MinGW's nm. A program without symbols (stripped) fails: there is
# nothing to check in it.
set -euo pipefail

want=absent
if [ "${1:-}" = --present ]; then
  want=present
  shift
fi
[ $# -gt 0 ] || { echo "usage: check-no-draw-log.sh [--present] PROGRAM..." >&2; exit 2; }

pattern='DrawLog|DrawnItem|draw_log|LOG_DRAWN|DRAW_LOG'
failed=0
for program in "$@"; do
  case $program in
    *.exe) nm_tool=x86_64-w64-mingw32-nm ;;
    *) nm_tool=nm ;;
  esac
  command -v "$nm_tool" >/dev/null || { echo "$nm_tool not found (needed for $program)" >&2; exit 2; }
  [ -f "$program" ] || { echo "no such program: $program" >&2; exit 2; }
  symbols=$("$nm_tool" -C "$program" 2>/dev/null) || symbols=
  if [ -z "$symbols" ]; then
    echo "$program: no symbols to check (stripped?)" >&2
    failed=1
    continue
  fi
  count=$(wc -l <<<"$symbols")
  hits=$(grep -E "$pattern" <<<"$symbols" || true)
  if [ "$want" = absent ] && [ -n "$hits" ]; then
    echo "$program holds draw-log symbols (the draw log belongs to the UI tests' build only):"
    head -20 <<<"$hits"
    failed=1
  elif [ "$want" = present ] && [ -z "$hits" ]; then
    echo "$program: no draw-log symbol among its $count symbols, where one was expected"
    failed=1
  elif [ "$want" = absent ]; then
    echo "no draw log: $program ($count symbols)"
  else
    echo "draw log present: $program ($(wc -l <<<"$hits") of its $count symbols)"
  fi
done
exit $failed
