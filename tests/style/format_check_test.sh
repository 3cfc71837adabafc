#!/usr/bin/env bash
# tools/format-cpp.sh --check in a small repository of its own: which files it reads.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
mkdir -p "$repo/tools" "$repo/src" "$repo/build"
cp "$source_root/tools/format-cpp.sh" "$repo/tools/"
cp "$source_root/.clang-format" "$repo/"
printf '/build/\n' >"$repo/.gitignore"
printf 'int tracked();\n' >"$repo/src/tracked.hpp"
printf 'int gone();\n' >"$repo/src/gone.hpp"
git -C "$repo" init -q
git -C "$repo" add .
git -C "$repo" -c user.name=t -c user.email=t@t commit -qm base
rm "$repo/src/gone.hpp"

failures=0
# expect NAME STATUS PATTERN: the check's exit status, and a line its output must hold.
expect() {
  local output status=0
  output=$("$repo/tools/format-cpp.sh" --check 2>&1) || status=$?
  if [ "$status" -ne "$2" ] || ! grep -qxF -- "$3" <<<"$output"; then
    echo "FAIL $1: wanted status $2 and the line '$3'; got status $status:"
    sed 's/^/  /' <<<"$output"
    failures=$((failures + 1))
  fi
}

expect "tracked and formatted, one tracked file deleted" 0 "1 C++ files formatted"
printf 'int   ignored( ) ;\n' >"$repo/build/ignored.cpp"
expect "an ignored file is not read" 0 "1 C++ files formatted"
printf 'int   fresh( ) ;\n' >"$repo/src/fresh.cpp"
expect "a new, untracked file is read" 1 "not formatted: src/fresh.cpp"
"$repo/tools/format-cpp.sh"
expect "formatting mends the new file too" 0 "2 C++ files formatted"

[ "$failures" -eq 0 ] || exit 1
echo "format check: every case passed"
