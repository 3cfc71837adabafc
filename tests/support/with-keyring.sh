#!/bin/sh
# with-keyring.sh COMMAND [ARGS...]
# Runs COMMAND inside a private D-Bus session whose Secret Service is a fresh, unlocked
# gnome-keyring with its own temporary HOME, so credential tests never touch the user's
# keyring and work without a desktop session (also as root in CI). The session, the
# keyring daemon and the temporary HOME end with the command; its exit status is kept.
set -eu
if [ "$#" -eq 0 ]; then
  echo "usage: with-keyring.sh COMMAND [ARGS...]" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "with-keyring.sh: $tool is not installed" >&2; exit 127; }
done

JORV_WAIT_FOR_KEYRING=$(cd "$(dirname "$0")/../../tools" && pwd)/wait-for-keyring.sh
export JORV_WAIT_FOR_KEYRING

exec dbus-run-session -- sh -c '
  set -u
  home=$(mktemp -d "${TMPDIR:-/tmp}/jorv-keyring.XXXXXX")
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
  unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  # The first unlock creates the login keyring with this password and makes it the default.
  if ! printf pass | gnome-keyring-daemon --unlock --components=secrets >"$home/daemon.env" 2>"$home/daemon.err"; then
    echo "with-keyring.sh: gnome-keyring-daemon did not start:" >&2
    cat "$home/daemon.err" >&2
    rm -rf "$home"
    exit 127
  fi
  # Until the login collection answers, the first write may find none.
  if ! "$JORV_WAIT_FOR_KEYRING"; then
    cat "$home/daemon.err" >&2
    rm -rf "$home"
    exit 127
  fi
  "$@"
  status=$?
  # The daemon leaves with the bus; its files go now.
  rm -rf "$home"
  exit "$status"
' with-keyring "$@"
