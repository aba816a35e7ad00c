#!/usr/bin/env bash
# Every C and C++ file of the tree follows .clang-format (clang-format 14).
#   scripts/check-format.sh            checks them all; prints what clang-format would change
#   scripts/check-format.sh --fix      formats them in place
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || true)
[ -n "$format" ] || { echo "clang-format-14 not found: run scripts/setup.sh" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.h' '*.cc' '*.cpp' '*.cxx' '*.hh' '*.hpp' '*.hxx' '*.inl')

if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$(nproc)" "$format" -i
  echo "formatted ${#files[@]} files"
  exit 0
fi

# clang-format names each file that differs (one process for the whole list, a second or so; in
# parallel its warnings would interleave); the difference is shown for those alone.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | xargs -0 -r "$format" --dry-run 2>&1 |
  sed -n -E 's/^(.*):[0-9]+:[0-9]+: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "format ok: ${#files[@]} C/C++ files follow .clang-format"
  exit 0
fi
for file in "${unformatted[@]}"; do
  "$format" "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
done
echo "format check: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format (fix with: scripts/check-format.sh --fix)" >&2
exit 1
