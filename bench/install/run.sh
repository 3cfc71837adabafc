#!/usr/bin/env bash
# Installer throughput and memory, in one run over the same 1 GiB model archive:
#   1. sha256_file against `openssl dgst -sha256` (goal: at least 0.9 of its speed);
#   2. `hubcmd lumenframe_install` from the development service on loopback against curl
#      downloading the same file from the same service (goal: at least 0.8 of its speed,
#      hashing and activation included);
#   3. the install's peak memory growth over an idle hubcmd call (goal: under 16 MiB).
#
#   bench/install/run.sh [BUILD_DIR] [RUNS]     (defaults: build/dev, 3)
#
# Needs a dev-preset build (hubcmd, dev-service, release-tool, the static libraries) and
# the development service's port 47443 free: the dev build's hubcmd talks to it there.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build/dev}" && pwd)
runs=${2:-3}

# Pairing keeps the device records in a credential store: use a private one.
if [ -z "${JORV_BENCH_IN_KEYRING:-}" ]; then
  JORV_BENCH_IN_KEYRING=1 exec "$repo/tests/support/with-keyring.sh" "$0" "$build" "$runs"
fi

hubcmd=$build/tools/hubcmd/hubcmd
service=$build/tools/dev-service/dev-service
release_tool=$build/tools/release-tool/release-tool
sample=$build/sample-release/1.0.0
for f in "$hubcmd" "$service" "$release_tool" "$sample/lumenframe.exe"; do
  [ -e "$f" ] || { echo "missing $f: build the dev preset first" >&2; exit 1; }
done
if ss -ltn 2>/dev/null | grep -q ':47443 '; then
  echo "port 47443 is in use (is ./run hub running?)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/jorv-bench-install-XXXXXX")
service_pid=
cleanup() {
  [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The bench's own hashing program, from the build's libraries.
lib=$build/src
c++ -std=c++23 -O2 -I "$repo/src" "$repo/bench/install/sha256_file_main.cpp" -o "$work/sha256_file" \
  -Wl,--start-group "$lib/installer/libjorv_installer_verify.a" "$lib/crypto/libjorv_crypto.a" \
  "$lib/platform/libjorv_platform.a" "$lib/common/libjorv_common.a" "$lib/common/libjorv_build_constants.a" \
  -Wl,--end-group -lcrypto

release=$work/release
mkdir -p "$release" "$work/feed"
cp "$sample/lumenframe.exe" "$sample/lumenframe-mcp.exe" "$release/"
head -c 1073741824 /dev/urandom >"$release/AI_MODELS.zip"
ln "$release/AI_MODELS.zip" "$work/feed/AI_MODELS.zip"
"$release_tool" make --key "$repo/tools/dev-keys/release-dev.key.pem" --version 1.0.0 "$release" >/dev/null

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed_us() {
  local start end
  start=$(now_us)
  "$@" >/dev/null
  end=$(now_us)
  echo $((end - start))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
mibs() { awk -v us="$1" 'BEGIN {printf "%.0f MiB/s", 1024 / (us / 1e6)}'; }
verdict() { if awk -v r="$1" -v g="$2" 'BEGIN {exit !(r >= g)}'; then echo "goal met"; else echo "goal missed"; fi; }
verdict_below() { if (($1 < $2)); then echo "goal met"; else echo "goal missed"; fi; }

# 1. Hashing, both from the page cache.
archive=$release/AI_MODELS.zip
timed_us openssl dgst -sha256 "$archive" >/dev/null
hash_ours=() hash_openssl=()
for ((i = 0; i < runs; i++)); do
  hash_ours+=("$(timed_us "$work/sha256_file" "$archive")")
  hash_openssl+=("$(timed_us openssl dgst -sha256 "$archive")")
done
h_ours=$(median "${hash_ours[@]}")
h_openssl=$(median "${hash_openssl[@]}")

# 2. and 3. Download and install against the development service at the dev build's origin.
"$service" --port 47443 --tls-dir "$repo/build/dev/dev-tls" --release "$release" --update-dir "$work/feed" \
  --ready-file "$work/ready" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/ready" ] && break; sleep 0.1; done
[ -s "$work/ready" ] || { echo "dev-service did not start" >&2; cat "$work/service.log" >&2; exit 1; }
origin=https://127.0.0.1:47443

export LOCALAPPDATA=$work/local
"$hubcmd" native_begin_pairing '{"label":"install bench"}' >/dev/null
curl -s --cacert "$repo/build/dev/dev-tls/ca.pem" -X POST -d '{}' "$origin/dev/approve" >/dev/null
"$hubcmd" native_poll_pairing | grep -q approved || { echo "pairing failed" >&2; exit 1; }

curl_times=() install_times=() peak_kib=()
for ((i = 0; i < runs; i++)); do
  curl_times+=("$(timed_us curl -sf --cacert "$repo/build/dev/dev-tls/ca.pem" -o "$work/curl.out" \
    "$origin/downloads/jorv-hub/stable/AI_MODELS.zip")")
  rm -f "$work/curl.out"
  rm -rf "$LOCALAPPDATA/Corvilane/Apps"
  start=$(now_us)
  /usr/bin/time -f %M -o "$work/install.rss" "$hubcmd" lumenframe_install >"$work/install.out"
  end=$(now_us)
  tail -n 1 "$work/install.out" | grep -q '"resolve":"1.0.0"' || { tail -n 1 "$work/install.out" >&2; exit 1; }
  install_times+=($((end - start)))
  peak_kib+=("$(cat "$work/install.rss")")
done
/usr/bin/time -f %M -o "$work/idle.rss" "$hubcmd" lumenframe_installed_version >/dev/null
idle_kib=$(cat "$work/idle.rss")
c=$(median "${curl_times[@]}")
n=$(median "${install_times[@]}")
growth_kib=$(($(printf '%s\n' "${peak_kib[@]}" | sort -n | tail -n 1) - idle_kib))

echo "1 GiB AI_MODELS.zip, medians of $runs runs"
echo "sha256_file:           $(mibs "$h_ours") against openssl dgst -sha256 $(mibs "$h_openssl"): ratio $(ratio "$h_openssl" "$h_ours") (goal >= 0.9) $(verdict "$(ratio "$h_openssl" "$h_ours")" 0.9)"
echo "lumenframe_install:    $(mibs "$n") against curl $(mibs "$c"): ratio $(ratio "$c" "$n") (goal >= 0.8) $(verdict "$(ratio "$c" "$n")" 0.8)"
echo "peak memory growth:    $((growth_kib / 1024)) MiB over an idle hubcmd call (goal < 16 MiB) $(verdict_below "$growth_kib" $((16 * 1024)))"
