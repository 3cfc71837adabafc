# Sourced by the end-to-end scripts after they set $name: a scratch folder $root removed on
# exit together with the development service whose pid the script keeps in $service_pid.
root=$(mktemp -d "${TMPDIR:-/tmp}/jorv-e2e-$name.XXXXXX")
root=$(cd "$root" && pwd -P)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
