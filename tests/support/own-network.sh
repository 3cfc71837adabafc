#!/bin/sh
# own-network.sh COMMAND [ARGS...]
# Runs COMMAND in a network namespace of its own with only loopback up, so the suites that
# serve the development service on the port the dev build is compiled for never meet
# another tree's tests on this machine. Needs root or unprivileged user namespaces.
set -eu
command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 ||
  { echo "own-network.sh: unshare and ip (util-linux, iproute2) are needed" >&2; exit 127; }
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' own-network "$@"
