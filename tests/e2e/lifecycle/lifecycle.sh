#!/usr/bin/env bash
# lifecycle.sh BUILD_DIR TLS_DIR
# The managed app's whole life through the real programs: pair with the development
# service, install the sample release, launch it through the page command and through
# the hub's --launch-lumenframe switch, refuse a damaged copy, install a second version
# and restore the first, create the desktop shortcut, and remove everything with and
# without the model cache. Run inside tests/support/with-keyring.sh.
set -euo pipefail

build=$1
tls=$2
port=47443
origin="https://127.0.0.1:$port"
hubcmd="$build/tools/hubcmd/hubcmd"
hub="$build/bin/jorv-hub"

name=lifecycle
# shellcheck source=../scratch.sh
. "$(dirname "$0")/../scratch.sh"

# A private user: app storage, a desktop folder, and the shortcut stand-in on PATH.
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" LOCALAPPDATA="$root/local"
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$LOCALAPPDATA"
echo 'XDG_DESKTOP_DIR="$HOME/Desktop"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
export PATH="$build/tools/powershell-standin:$PATH"
export LUMENFRAME_SAMPLE_LOG="$root/launches.log"
app="$LOCALAPPDATA/Corvilane/Apps/Lumenframe"
desktop="$HOME/Desktop"

# hub_call NAME [ARGS] prints the answer line; output goes to a file, so a launched app
# that keeps the inherited stdout open does not hold the call up. An install takes seconds;
# two minutes means the command hangs.
hub_call() {
  timeout 120 "$hubcmd" "$@" >"$root/answer" || true
  tail -n 1 "$root/answer"
}

expect_answer() {
  local expected=$1
  shift
  local got
  got=$(hub_call "$@")
  [ "$got" = "$expected" ] || fail "$*: expected $expected, got $got"
}

# A control call answers at once; 30 s means the service hangs.
control() {
  curl -sS --fail --max-time 30 --cacert "$tls/ca.pem" -H 'Content-Type: application/json' -d "$2" "$origin$1" >/dev/null
}

launch_count() {
  if [ -f "$LUMENFRAME_SAMPLE_LOG" ]; then wc -l <"$LUMENFRAME_SAMPLE_LOG"; else echo 0; fi
}

# Waits for the n-th launch line; the app is started detached, so it may write late: within
# a second, so 30 s means it did not start.
expect_launch() {
  local n=$1 version=$2
  for _ in $(seq 1 300); do
    [ "$(launch_count)" -ge "$n" ] && break
    sleep 0.1
  done
  local line
  line=$(sed -n "${n}p" "$LUMENFRAME_SAMPLE_LOG")
  [ "$line" = "{\"args\":[],\"cwd\":\"$app/versions/$version\",\"version\":\"$version\"}" ] ||
    fail "launch $n: $line"
}

# The process running this very program file: the app this test started.
app_pid() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$1" ]; then
      exe=${exe#/proc/}
      echo "${exe%/exe}"
      return
    fi
  done
}

# The hub's switch, with no display: a window attempt cannot succeed.
run_switch() {
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$hub" --launch-lumenframe >/dev/null 2>"$root/hub.err"
}

# A failed launch is not reported; start-up goes on to the window, which fails here.
expect_switch_falls_through() {
  local status=0
  run_switch || status=$?
  [ "$status" -eq 101 ] && grep -q "error while running JORV Hub" "$root/hub.err" ||
    fail "$1: the switch ended $status: $(cat "$root/hub.err")"
}

# The suites that use the port hold ctest's lock on it and run in a network namespace of
# their own, so the port is free. The service is ready within a second; 30 s means it
# will not be.
start_service() {
  "$build/tools/dev-service/dev-service" --port "$port" --tls-dir "$tls" \
    --release "$build/sample-release/1.0.0" --ready-file "$root/ready" 2>"$root/service.err" &
  service_pid=$!
  for _ in $(seq 1 300); do
    [ -s "$root/ready" ] && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$root/service.err" >&2
  fail "the development service did not start on port $port"
}

start_service

# Pairing.
[[ $(hub_call native_begin_pairing '{"label":"e2e"}') == '{"resolve":{'* ]] || fail "pairing did not begin"
control /dev/approve '{}'
[[ $(hub_call native_poll_pairing) == *'"status":"approved"'* ]] || fail "pairing was not approved"

# Nothing installed yet: the switch falls through to the window.
expect_answer '{"resolve":null}' lumenframe_installed_version
expect_answer '{"reject":"Lumenframe is not installed."}' lumenframe_launch
expect_switch_falls_through "nothing installed"

# Install and launch both ways.
expect_answer '{"resolve":"1.0.0"}' lumenframe_install
expect_answer '{"resolve":"1.0.0"}' lumenframe_installed_version
expect_answer '{"resolve":null}' lumenframe_launch
expect_launch 1 1.0.0
run_switch || fail "the switch did not end 0 after launching"
expect_launch 2 1.0.0
# Only the exact single switch launches; anything else opens the window and starts nothing.
for args in "--launch-lumenframe extra" "--Launch-Lumenframe" "--launch-lumenframe=1" "--launch-lumenfram" \
  $'--launch-lumenframe\xff'; do
  status=0
  # shellcheck disable=SC2086 # split on purpose: one case has two arguments
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$hub" $args >/dev/null 2>&1 || status=$?
  [ "$status" -eq 101 ] || fail "hub $args ended $status"
done
[ "$(launch_count)" -eq 2 ] || fail "an argument other than the switch launched the app"

# Without its argument the removal is refused before anything is looked at.
[[ $(hub_call lumenframe_remove '{}') == '{"reject":'*deleteModels* ]] || fail "removal without deleteModels"
[ -f "$app/current.json" ] || fail "a refused removal removed the version record"

# A running app keeps the uninstall from touching anything.
LUMENFRAME_SAMPLE_SECONDS=600 "$hubcmd" lumenframe_launch >/dev/null
expect_launch 3 1.0.0
expect_answer '{"reject":"Close Lumenframe and its MCP companion before uninstalling. Your projects were not touched."}' \
  lumenframe_remove '{"deleteModels":true}'
running=$(app_pid "$app/versions/1.0.0/lumenframe.exe")
[ -n "$running" ] || fail "the long-running app is not running"
kill "$running"
# Gone, or at most a zombie, which no longer holds its program file: at once after the
# signal, so 30 s means it stayed.
for _ in $(seq 1 300); do
  readlink "/proc/$running/exe" >/dev/null 2>&1 || break
  sleep 0.1
done
[ -f "$app/versions/1.0.0/lumenframe.exe" ] || fail "the refused uninstall removed files"

# One changed byte: both ways refuse and nothing starts.
models="$app/versions/1.0.0/AI_MODELS.zip"
cp "$models" "$root/models.orig"
printf '\377' | dd of="$models" bs=1 seek=10 count=1 conv=notrunc status=none
expect_answer '{"reject":"Installed Lumenframe files changed. Repair the app in JORV Hub."}' lumenframe_launch
expect_switch_falls_through "damaged version"
[ "$(launch_count)" -eq 3 ] || fail "a damaged version was started"
cp "$root/models.orig" "$models"

# A second version, then restore the first.
control /dev/release "{\"dir\":\"$build/sample-release/1.1.0\"}"
expect_answer '{"resolve":"1.1.0"}' lumenframe_install
expect_answer '{"resolve":"1.0.0"}' lumenframe_previous_version
expect_answer '{"resolve":"1.0.0"}' lumenframe_rollback
expect_answer '{"resolve":"1.0.0"}' lumenframe_installed_version
expect_answer '{"resolve":"1.1.0"}' lumenframe_previous_version
run_switch || fail "the switch did not launch the restored version"
expect_launch 4 1.0.0

# The managed shortcut; a second call rewrites it in place.
expect_answer "{\"resolve\":\"$desktop/Lumenframe.lnk\"}" lumenframe_create_desktop_shortcut
expect_answer "{\"resolve\":\"$desktop/Lumenframe.lnk\"}" lumenframe_create_desktop_shortcut
# Started with SIGCHLD ignored, which exec hands on, it still answers once PowerShell is
# done, not at the script's 60 s limit: 20 s means it waits for the limit.
timeout 20 env --ignore-signal=CHLD "$hubcmd" lumenframe_create_desktop_shortcut >"$root/answer" || true
[ "$(tail -n 1 "$root/answer")" = "{\"resolve\":\"$desktop/Lumenframe.lnk\"}" ] ||
  fail "shortcut with SIGCHLD ignored: got $(tail -n 1 "$root/answer")"
grep -qx "arguments=--launch-lumenframe" "$desktop/Lumenframe.lnk" || fail "shortcut arguments"
# hubcmd acts for the hub: the shortcut starts the hub itself.
grep -qx "target=$hub" "$desktop/Lumenframe.lnk" || fail "shortcut target"
[ "$(cat "$app/desktop-shortcut.json")" = "{\"path\":\"$desktop/Lumenframe.lnk\",\"target\":\"$hub\"}" ] ||
  fail "shortcut record: $(cat "$app/desktop-shortcut.json")"

# Remove, keeping the model cache.
cache="$LOCALAPPDATA/com.corvilane.lumenframe/subject-tools-v1"
mkdir -p "$cache"
echo weights >"$cache/model.bin"
expect_answer '{"resolve":{"removedApp":true,"removedModels":false,"warning":null}}' \
  lumenframe_remove '{"deleteModels":false}'
[ ! -e "$desktop/Lumenframe.lnk" ] && [ ! -e "$app/desktop-shortcut.json" ] || fail "the shortcut stayed"
[ ! -e "$app/versions" ] && [ ! -e "$app/current.json" ] || fail "app files stayed"
[ -f "$cache/model.bin" ] || fail "the model cache was removed unasked"
expect_answer '{"resolve":null}' lumenframe_installed_version
expect_answer '{"reject":"Lumenframe is not installed."}' lumenframe_rollback
expect_switch_falls_through "after removal"

# Install again, then remove with the model cache.
expect_answer '{"resolve":"1.1.0"}' lumenframe_install
expect_answer '{"resolve":{"removedApp":true,"removedModels":true,"warning":null}}' \
  lumenframe_remove '{"deleteModels":true}'
[ ! -e "$cache" ] || fail "the model cache stayed"
[ -d "$LOCALAPPDATA/com.corvilane.lumenframe" ] || fail "the app's data folder went with its cache"
expect_answer '{"resolve":null}' lumenframe_previous_version

echo "lifecycle end to end: ok"
