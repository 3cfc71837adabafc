#!/usr/bin/env bash
# Launcher start-up with a 1 GiB model archive: time from starting `jorv-mcp lumenframe`
# to the companion's first byte on standard output, against `openssl dgst -sha256` over
# the same release files in the same run. Goal: the launcher's overhead beyond hashing
# stays under 20 ms. When WINDOWS_BUILD_DIR holds jorv-mcp.exe, a Windows row follows:
# `wine64 jorv-mcp.exe lumenframe` against the same files (the Windows programs of the
# sample release beside the same archive) in a temporary Wine prefix, against a plain CNG
# hash of the same bytes under Wine.
#
#   bench/mcp-launcher/run.sh [BUILD_DIR] [RUNS] [WINDOWS_BUILD_DIR]
#                             (defaults: build/dev, 5, build/windows-cross)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build/dev}" && pwd)
runs=${2:-5}
windows_build=${3:-$repo/build/windows-cross}
goal_ms=20

launcher=$build/bin/jorv-mcp
release_tool=$build/tools/release-tool/release-tool
sample=$build/sample-release/1.0.0
for f in "$launcher" "$release_tool" "$sample/lumenframe-mcp.exe"; do
  [ -e "$f" ] || { echo "missing $f: build the dev preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/jorv-bench-mcp-XXXXXX")
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA=$work/local
app=$LOCALAPPDATA/Corvilane/Apps/Lumenframe
version=$app/versions/1.0.0
mkdir -p "$version" "$work/allowed"

cp "$sample/lumenframe.exe" "$sample/lumenframe-mcp.exe" "$sample/THIRD_PARTY_NOTICES.txt" "$version/"
head -c 1073741824 /dev/urandom >"$version/AI_MODELS.zip"
"$release_tool" make --key "$repo/tools/dev-keys/release-dev.key.pem" --version 1.0.0 "$version" >/dev/null
mv "$version/envelope.txt" "$version/manifest.txt"
printf '{"current":"1.0.0","previous":null}' >"$app/current.json"
printf '{"allowed_roots":["%s"]}' "$work/allowed" >"$LOCALAPPDATA/Corvilane/mcp-settings.json"

files=("$version/lumenframe.exe" "$version/lumenframe-mcp.exe" "$version/AI_MODELS.zip" "$version/THIRD_PARTY_NOTICES.txt")
initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

# Microseconds from the launcher's start to the first byte the companion writes.
launcher_first_byte_us() {
  local start first
  start=$(now_us)
  first=$(printf '%s\n' "$initialize" | "$launcher" lumenframe | {
    IFS= read -r -N 1 _ && now_us
    cat >/dev/null
  })
  [ -n "$first" ] || { echo "the companion wrote nothing" >&2; exit 1; }
  echo $((first - start))
}

openssl_us() {
  local start end
  start=$(now_us)
  openssl dgst -sha256 "${files[@]}" >/dev/null
  end=$(now_us)
  echo $((end - start))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }

openssl_us >/dev/null  # both read the archive from the page cache from here on
launcher_first_byte_us >/dev/null
launcher_times=() openssl_times=()
for ((i = 0; i < runs; i++)); do
  launcher_times+=("$(launcher_first_byte_us)")
  openssl_times+=("$(openssl_us)")
done
l=$(median "${launcher_times[@]}")
o=$(median "${openssl_times[@]}")
overhead=$((l - o))

echo "jorv-mcp start to companion's first byte (1 GiB AI_MODELS.zip), median of $runs: $(ms "$l") ms"
echo "openssl dgst -sha256 over the same files, median of $runs:                   $(ms "$o") ms"
echo "launcher overhead beyond hashing: $(ms "$overhead") ms (goal: under $goal_ms ms)"
if ((overhead < goal_ms * 1000)); then echo "goal met"; else echo "goal missed"; fi

[ -e "$windows_build/bin/jorv-mcp.exe" ] || { echo "no $windows_build/bin/jorv-mcp.exe: Windows row skipped"; exit 0; }
with_wine=$repo/tests/support/with-wine.sh
export WINEPREFIX=$work/wine-prefix
trap '"$with_wine" --remove "$WINEPREFIX"; rm -rf "$work"' EXIT
"$with_wine" --create "$WINEPREFIX"
x86_64-w64-mingw32-g++ -O2 -static -municode "$repo/bench/mcp-launcher/cng_sha256.cpp" -o "$work/cng_sha256.exe" -lbcrypt
profile=$WINEPREFIX/drive_c/users/$(id -un)
wapp=$profile/AppData/Local/Corvilane/Apps/Lumenframe
wversion=$wapp/versions/1.0.0
mkdir -p "$wversion" "$profile/allowed"
cp "$windows_build/sample-lumenframe/lumenframe.exe" "$windows_build/sample-lumenframe/lumenframe-mcp.exe" "$wversion/"
cp "$version/THIRD_PARTY_NOTICES.txt" "$wversion/"
ln "$version/AI_MODELS.zip" "$wversion/AI_MODELS.zip"  # the same bytes
"$release_tool" make --key "$repo/tools/dev-keys/release-dev.key.pem" --version 1.0.0 "$wversion" >/dev/null
mv "$wversion/envelope.txt" "$wversion/manifest.txt"
printf '{"current":"1.0.0","previous":null}' >"$wapp/current.json"
printf '%s' '{"allowed_roots":["\\\\?\\C:\\users\\'"$(id -un)"'\\allowed"]}' >"$profile/AppData/Local/Corvilane/mcp-settings.json"
wfiles=()
for f in lumenframe.exe lumenframe-mcp.exe AI_MODELS.zip THIRD_PARTY_NOTICES.txt; do wfiles+=("C:\\users\\$(id -un)\\AppData\\Local\\Corvilane\\Apps\\Lumenframe\\versions\\1.0.0\\$f"); done

wine_first_byte_us() {
  local start first
  start=$(now_us)
  first=$(printf '%s\n' "$initialize" | "$with_wine" "$windows_build/bin/jorv-mcp.exe" lumenframe | {
    IFS= read -r -N 1 _ && now_us
    cat >/dev/null
  })
  [ -n "$first" ] || { echo "the Windows companion wrote nothing" >&2; exit 1; }
  echo $((first - start))
}

cng_us() {
  local start end
  start=$(now_us)
  "$with_wine" "$work/cng_sha256.exe" "${wfiles[@]}" >/dev/null
  end=$(now_us)
  echo $((end - start))
}

cng_us >/dev/null
wine_first_byte_us >/dev/null
wine_times=() cng_times=()
for ((i = 0; i < runs; i++)); do
  wine_times+=("$(wine_first_byte_us)")
  cng_times+=("$(cng_us)")
done
wl=$(median "${wine_times[@]}")
wc=$(median "${cng_times[@]}")
woverhead=$((wl - wc))
echo "windows: wine64 jorv-mcp.exe start to companion's first byte, median of $runs: $(ms "$wl") ms"
echo "windows: wine64 cng_sha256.exe over the same files, median of $runs:          $(ms "$wc") ms"
echo "windows: launcher overhead beyond hashing: $(ms "$woverhead") ms (goal: under $goal_ms ms)"
if ((woverhead < goal_ms * 1000)); then echo "windows: goal met"; else echo "windows: goal missed"; fi
