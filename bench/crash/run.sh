#!/usr/bin/env bash
# Crash trials in bulk: install (1.0.0 to 1.1.0 with a 256 MiB model archive), restore and
# removal, each killed with SIGKILL at every mutating system call on the app folder that a
# dry run shows (the download's writes sampled, about 32 per file) and at RANDOM random
# moments, every kill followed by the consistency checks and the next run of the command
# (tests/e2e/crash/crash.sh). Goal: at least 100 crash trials, none unclean.
#
#   bench/crash/run.sh [BUILD_DIR] [RANDOM] [ARCHIVE_MIB]     (defaults: build/dev, 20, 256)
#
# Needs a dev-preset build, root (the trials run in a network namespace of their own, so
# port 47443 may be in use elsewhere), strace and iproute2.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build/dev}" && pwd)
exec "$repo/tests/e2e/crash/crash.sh" "$build" "$build/dev-tls" --plan full --random "${2:-20}" \
  --archive-mib "${3:-256}"
