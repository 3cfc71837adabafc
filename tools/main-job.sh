#!/usr/bin/env bash
# The main job (./run hub): the development service with the sample release on port
# 47443, then the hub against it. Without a display the hub runs under Xvfb and a
# screenshot is saved. Ctrl-C ends everything.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tools/main-job.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
port=47443
origin="https://127.0.0.1:$port"

# The hub keeps its device records in the Secret Service. Without a session bus, give
# the job its own bus and an unlocked keyring that persists in the build folder, so the
# hub stays paired with the service's saved state across runs.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${JORV_MAIN_JOB_BUS:-}" ]; then
  exec env JORV_MAIN_JOB_BUS=1 dbus-run-session -- "$0" "$build"
fi
if [ -n "${JORV_MAIN_JOB_BUS:-}" ]; then
  mkdir -p "$build/dev-keyring"
  printf 'jorv-dev' | XDG_DATA_HOME="$build/dev-keyring" gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$(dirname "$0")/wait-for-keyring.sh"
fi

# The hub's per-user storage; Lumenframe installs land here.
export LOCALAPPDATA="${LOCALAPPDATA:-$build/dev-localappdata}"
mkdir -p "$LOCALAPPDATA"
# The desktop shortcut needs powershell.exe; on this host that is our stand-in.
if [ -d "$build/tools/powershell-standin" ]; then
  export PATH="$build/tools/powershell-standin:$PATH"
fi

service_pid=""
xvfb_pid=""
hub_pid=""
ready="$build/dev-service.ready"

stop_all() {
  local pid
  for pid in $hub_pid $xvfb_pid $service_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $hub_pid $xvfb_pid $service_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -f "$ready" "$build/main-job.env"
}
trap stop_all EXIT
trap 'echo; echo "Stopping."; exit 130' INT TERM

for f in "$build/tools/dev-service/dev-service" "$build/bin/jorv-hub" "$build/sample-release/1.1.0/envelope.txt"; do
  if [ ! -e "$f" ]; then
    echo "main-job: $f is missing; build first (./run hub)." >&2
    exit 1
  fi
done

service_args=(--port "$port" --tls-dir "$build/dev-tls" --state-dir "$build/dev-state" --ready-file "$ready"
              --release "$build/sample-release/1.0.0" --release "$build/sample-release/1.1.0")
if [ -d "$build/update-feed" ]; then
  service_args+=(--update-dir "$build/update-feed")
fi
rm -f "$ready"
"$build/tools/dev-service/dev-service" "${service_args[@]}" &
service_pid=$!

for _ in $(seq 300); do
  [ -f "$ready" ] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    service_pid=""
    echo "main-job: the dev-service did not start (is port $port in use by another main job?)." >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -f "$ready" ]; then
  echo "main-job: the dev-service did not become ready." >&2
  exit 1
fi

# What a second terminal needs to reach this job's keyring and storage with hubcmd.
env_file="$build/main-job.env"
{
  printf 'export LOCALAPPDATA=%q\n' "$LOCALAPPDATA"
  printf 'export PATH=%q\n' "$PATH"
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS"
  fi
} > "$env_file"
hubcmd="$build/tools/hubcmd/hubcmd"

cat <<EOF

Development service: $origin (CA: $build/dev-tls/ca.pem), offering Lumenframe 1.1.0.
Lumenframe installs under LOCALAPPDATA=$LOCALAPPDATA

From a second terminal, the hub's commands run against this job:
  source $env_file
  $hubcmd native_begin_pairing '{"label":"This computer"}'
  curl --cacert $build/dev-tls/ca.pem -d '{}' $origin/dev/approve   # or open its verification_url
  $hubcmd native_poll_pairing
  $hubcmd lumenframe_install
  $hubcmd lumenframe_launch

EOF

if [ -n "${DISPLAY:-}" ]; then
  "$build/bin/jorv-hub" &
  hub_pid=$!
  wait "$hub_pid" || true
  hub_pid=""
  exit 0
fi

# No display: a virtual one.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"

"$build/bin/jorv-hub" &
hub_pid=$!
sleep 6
if kill -0 "$hub_pid" 2>/dev/null; then
  import -window root "$build/hub-screenshot.png"
  echo "The hub runs on the virtual display $DISPLAY; screenshot: $build/hub-screenshot.png"
  echo "Press Ctrl-C to stop the hub and the development service."
else
  echo "main-job: the hub ended early." >&2
fi
wait "$hub_pid" || true
hub_pid=""
