#!/usr/bin/env bash
# Runs every fuzz target of a built fuzz tree for a fixed time, as many at once as there are
# cores, and fails when any of them finds a crash, a leak, a hang or a broken property.
#   fuzz/run.sh BUILD_DIR SECONDS [--keep-corpus] [TARGET...]
# With FUZZ_RUNS=N in the environment a target also stops after N executions; FUZZ_JOBS=N
# runs N targets at once instead of one per core.
# Each target starts from its seeds and regression cases in fuzz/corpus/<target>; what it
# adds goes to a temporary folder, or with --keep-corpus to BUILD_DIR/fuzz-corpus/<target>,
# kept for the next run. A finding's input is copied to BUILD_DIR/fuzz-findings/. Prints one
# line "fuzz.<target> <executions> <seconds> <executions per second>" per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
keep=0
if [ "${1:-}" = --keep-corpus ]; then keep=1; shift; fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(grep -v '^$' "$build/fuzz-targets.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets that read files do so in a private folder; memory is faster than the disk.
if [ -w /dev/shm ]; then scratch=/dev/shm; else scratch=${TMPDIR:-/tmp}; fi
mkdir -p "$build/fuzz-findings"
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer  # from llvm-19: source lines in the reports

dict_for() {
  case $1 in
    manifest_txt) echo "$root/fuzz/dict/envelope.dict" ;;
    *) [ -f "$root/fuzz/dict/$1.dict" ] && echo "$root/fuzz/dict/$1.dict" ;;
  esac
}
max_len_for() {
  case $1 in
    envelope | manifest_txt) echo 12000 ;;  # an envelope is at most 8192 bytes
    update_manifest) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

run_one() {
  local t=$1 corpus=$work/corpus-$1 dict args
  if [ $keep = 1 ]; then corpus=$build/fuzz-corpus/$t; fi
  mkdir -p "$corpus" "$work/art-$t"
  # An input running 60 s is a hang; less would count a busy machine's stalls as hangs.
  args=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len="$(max_len_for "$t")"
        -print_final_stats=1 -artifact_prefix="$work/art-$t/")
  [ -z "${FUZZ_RUNS:-}" ] || args+=(-runs="$FUZZ_RUNS")
  dict=$(dict_for "$t" || true)
  [ -z "$dict" ] || args+=(-dict="$dict")
  local rc=0
  (cd "$work" && TMPDIR=$scratch UBSAN_OPTIONS=print_stacktrace=1 ASAN_SYMBOLIZER_PATH=$symbolizer \
    "$build/fuzz/fuzz_$t" "${args[@]}" "$corpus" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1) || rc=$?
  echo "$rc" > "$work/$t.rc"
}

jobs=${FUZZ_JOBS:-$(nproc)}
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "fuzz/run.sh: no target fuzz_$t in $build" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
  rc=$(cat "$work/$t.rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log" | tail -1)
  echo "fuzz.$t ${execs:-?} ${time:-?} ${rate:-?}"
  if [ "$rc" != 0 ]; then
    failed=1
    echo "fuzz.$t FAILED (exit $rc):" >&2
    grep -E -A40 '^(==[0-9]+==ERROR|finding:|SUMMARY|.*runtime error)' "$work/$t.log" | head -60 >&2 || tail -40 "$work/$t.log" >&2
    for a in "$work/art-$t"/*; do
      [ -f "$a" ] || continue
      cp "$a" "$build/fuzz-findings/$t-$(basename "$a")"
      echo "fuzz.$t input: $build/fuzz-findings/$t-$(basename "$a")" >&2
    done
  fi
done
exit $failed
