#!/usr/bin/env bash
# Every line changed since BASE follows .clang-format; lines nobody touched keep their old shape.
#   scripts/check-format.sh [BASE]    (default: the commit from which this check holds)
# Prints the difference clang-format would make and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-0eae139e0e19c408b81ba7f07a85337aa37a70d9}
format=$(command -v git-clang-format-14 || command -v git-clang-format || true)
[ -n "$format" ] || { echo "git-clang-format not found: run scripts/setup.sh" >&2; exit 1; }
if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  # A shallow clone: nothing to compare with. Say so rather than fail the whole run.
  echo "format check skipped: base $base is not in this clone's history"
  exit 0
fi
diff=$("$format" --binary "$(command -v clang-format-14 || command -v clang-format)" --diff "$base" -- \
  '*.cpp' '*.hpp' '*.c' '*.h' || true)
if [ -z "$diff" ] || [ "$diff" = "no modified files to format" ] || [ "$diff" = "clang-format did not modify any files" ]; then
  echo "format ok: lines changed since ${base:0:12} follow .clang-format"
  exit 0
fi
echo "$diff"
echo "format check: the lines above differ from .clang-format (fix with: git clang-format $base)" >&2
exit 1
