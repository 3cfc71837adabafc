#!/usr/bin/env bash
# Formats the C++ sources with the tree's .clang-format: `tools/format-cpp.sh` rewrites
# them in place, `tools/format-cpp.sh --check` only lists what is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-19}
command -v "$format" >/dev/null || { echo "$format is not installed (Debian package clang-format-19)" >&2; exit 2; }
# Tracked and new files alike, but not ignored ones (build trees), nor tracked ones deleted here.
listed=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h') ||
  { echo "run this inside the git work tree" >&2; exit 2; }
files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file")
done <<<"$listed"
[ ${#files[@]} -gt 0 ] || { echo "no C++ files found: run this inside the git work tree" >&2; exit 2; }
if [ "${1:-}" != --check ]; then
  exec "$format" -i -- "${files[@]}"
fi
# Each place to change is one "FILE:LINE:COL: error: ..." line.
status=0
report=$("$format" --dry-run --Werror -- "${files[@]}" 2>&1) || status=$?
unformatted=$(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*/\1/p' <<<"$report" | sort -u)
if [ "$status" -ne 0 ] && [ -z "$unformatted" ]; then
  echo "$report" >&2
  exit 2
fi
if [ -n "$unformatted" ]; then
  sed 's/^/not formatted: /' <<<"$unformatted"
  echo "To format them: tools/format-cpp.sh"
  exit 1
fi
echo "${#files[@]} C++ files formatted"
