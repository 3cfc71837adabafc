#!/usr/bin/env bash
# crash.sh BUILD_DIR TLS_DIR [--plan quick|full] [--spread S] [--random N] [--archive-mib M] [--kinds LIST]
# Kills an install (1.0.0 to 1.1.0 with a model archive of M MiB), a reinstall of the intact
# 1.1.0, a repair (a reinstall of 1.1.0 after one of its files was deleted), a restore and a
# removal with SIGKILL, through the real hubcmd against the development service, and checks
# after every kill that the app folder is consistent and that the next run of the same
# command finishes it, leaving no temporary, partial or repair file:
# - at mutating system calls that touch the app folder, found by a traced dry run and hit
#   one at a time with strace's fault injection (quick: every rename and about S others spread
#   over the run, 8 unless given; full: every one);
# - at N random moments of each command.
# Prints one line per trial, then "crash trials: N passed, N failed"; exits 1 when a trial
# was unclean. Runs in its own network namespace (so the service can take the port the
# dev build is compiled for without meeting another test's) with a private keyring.
set -euo pipefail

build=$(cd "$1" && pwd)
tls=$2
shift 2
plan=quick spread=8 random=2 archive_mib=128 kinds="install reinstall repair restore removal"
while [ $# -gt 0 ]; do
  case $1 in
    --plan) plan=$2 ;;
    --spread) spread=$2 ;;
    --random) random=$2 ;;
    --archive-mib) archive_mib=$2 ;;
    --kinds) kinds=$2 ;;
    *) echo "crash.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)

if [ -z "${JORV_CRASH_INSIDE:-}" ]; then
  for tool in strace unshare ip; do
    command -v "$tool" >/dev/null || { echo "crash.sh: $tool is not installed" >&2; exit 1; }
  done
  # The service gets the port hubcmd is built for inside a namespace of its own.
  export JORV_CRASH_INSIDE=1
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' crash \
    "$repo/tests/support/with-keyring.sh" bash "$0" "$build" "$tls" --plan "$plan" --spread "$spread" --random "$random" \
    --archive-mib "$archive_mib" --kinds "$kinds"
fi

port=47443
origin="https://127.0.0.1:$port"
hubcmd="$build/tools/hubcmd/hubcmd"
syscalls=openat,open,creat,write,pwrite64,writev,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat
syscalls+=,link,linkat,symlink,symlinkat,fsync,fdatasync,fchmod,fchmodat,chmod,truncate,ftruncate

name=crash
# shellcheck source=../scratch.sh
. "$here/../scratch.sh"

export HOME="$root/home" LOCALAPPDATA="$root/local"
mkdir -p "$HOME/Desktop" "$LOCALAPPDATA"
export LUMENFRAME_SAMPLE_LOG="$root/launches.log"
app="$LOCALAPPDATA/Corvilane/Apps/Lumenframe"

hub_call() {
  "$hubcmd" "$@" >"$root/answer" 2>/dev/null || true
  tail -n 1 "$root/answer"
}

control() {
  curl -sS --fail --cacert "$tls/ca.pem" -H 'Content-Type: application/json' -d "$2" "$origin$1" >/dev/null
}

# The releases: the sample 1.0.0, and 1.1.0 with a model archive of archive_mib MiB.
releases="$root/releases"
mkdir -p "$releases/1.1.0"
cp "$build/sample-release/1.1.0/"{lumenframe.exe,lumenframe-mcp.exe,THIRD_PARTY_NOTICES.txt} "$releases/1.1.0/"
head -c "$((archive_mib * 1024 * 1024))" /dev/urandom >"$releases/1.1.0/AI_MODELS.zip"
"$build/tools/release-tool/release-tool" make --key "$repo/tools/dev-keys/release-dev.key.pem" --version 1.1.0 \
  --publisher signed "$releases/1.1.0" >/dev/null

rm -f "$root/ready"
"$build/tools/dev-service/dev-service" --port "$port" --tls-dir "$tls" --release "$build/sample-release/1.0.0" \
  --ready-file "$root/ready" 2>"$root/service.err" &
service_pid=$!
# Ready within a second; 30 s, as in the other suites, means it will not be.
for _ in $(seq 1 300); do
  [ -s "$root/ready" ] && break
  sleep 0.1
done
[ -s "$root/ready" ] || { cat "$root/service.err" >&2; fail "the development service did not start"; }

[[ $(hub_call native_begin_pairing '{"label":"crash"}') == '{"resolve":{'* ]] || fail "pairing did not begin"
control /dev/approve '{}'
[[ $(hub_call native_poll_pairing) == *'"status":"approved"'* ]] || fail "pairing was not approved"

old_record='{"current":"1.0.0","previous":null}'
new_record='{"current":"1.1.0","previous":"1.0.0"}'
swapped_record='{"current":"1.0.0","previous":"1.1.0"}'

# The two starting points: 1.0.0 installed, and then 1.1.0 over it.
[ "$(hub_call lumenframe_install)" = '{"resolve":"1.0.0"}' ] || fail "baseline install of 1.0.0"
cp -a "$app" "$root/with-1.0.0"
control /dev/release "{\"dir\":\"$releases/1.1.0\"}"
[ "$(hub_call lumenframe_install)" = '{"resolve":"1.1.0"}' ] || fail "baseline upgrade to 1.1.0"
cp -a "$app" "$root/with-1.1.0"

command_of() {
  case $1 in
    install | reinstall | repair) echo lumenframe_install ;;
    restore) echo lumenframe_rollback ;;
    removal) echo lumenframe_remove ;;
  esac
}
args_of() { [ "$1" = removal ] && echo '{"deleteModels":false}' || echo '{}'; }

# The app folder each kind starts from.
arrange() {
  rm -rf "$app"
  case $1 in
    install) cp -a "$root/with-1.0.0" "$app" ;;
    # Files present but changed are refused; only a missing one is repaired.
    repair) cp -a "$root/with-1.1.0" "$app" && rm "$app/versions/1.1.0/lumenframe-mcp.exe" ;;
    *) cp -a "$root/with-1.1.0" "$app" ;;
  esac
}

launches() { if [ -f "$LUMENFRAME_SAMPLE_LOG" ]; then wc -l <"$LUMENFRAME_SAMPLE_LOG"; else echo 0; fi; }

# Launches and expects the version's own program to start.
expect_launch_of() {
  local version=$1 before got
  before=$(launches)
  got=$(hub_call lumenframe_launch)
  [ "$got" = '{"resolve":null}' ] || { echo "launch of $version answered $got"; return 1; }
  # The detached app writes its line within a second; 30 s means it did not start.
  for _ in $(seq 1 600); do
    [ "$(launches)" -gt "$before" ] && break
    sleep 0.05
  done
  [ "$(sed -n "$((before + 1))p" "$LUMENFRAME_SAMPLE_LOG")" = \
    "{\"args\":[],\"cwd\":\"$app/versions/$version\",\"version\":\"$version\"}" ] ||
    { echo "launch of $version started: $(sed -n "$((before + 1))p" "$LUMENFRAME_SAMPLE_LOG")"; return 1; }
}

record() { if [ -e "$app/current.json" ]; then cat "$app/current.json"; else echo none; fi; }

leftovers() {
  local found
  found=$(cd "$app" 2>/dev/null && find . -name '*.part' -o -name 'repair-*' -o -name '*.new' | sort | tr '\n' ' ')
  [ -z "$found" ] || echo "left behind: $found"
}

# Like leftovers, but partial downloads, which are kept for the next install of their
# version, may stay.
temporaries() {
  local found
  found=$(cd "$app" 2>/dev/null && find . -name 'repair-*' -o -name '*.new' | sort | tr '\n' ' ')
  [ -z "$found" ] || echo "left behind: $found"
}

reinstalled_record='{"current":"1.1.0","previous":null}'

# Installs the release in dir; prints nothing when it answers version with the record.
install_of() {
  local dir=$1 version=$2 expected=$3 got
  control /dev/release "{\"dir\":\"$dir\"}"
  got=$(hub_call lumenframe_install)
  [ "$got" = "{\"resolve\":\"$version\"}" ] || { echo "install of $version: $got"; return; }
  [ "$(record)" = "$expected" ] || echo "record after the install of $version: $(record)"
}

# After a kill: prints nothing when the state is clean and the next run finishes the work.
check_after() {
  local kind=$1 rec installed got
  rec=$(record)
  installed=$(hub_call lumenframe_installed_version)
  case $kind in
    install)
      case $rec in "$old_record" | "$new_record") ;; *) echo "record after the kill: $rec"; return ;; esac
      [ "$installed" = "{\"resolve\":\"$(sed 's/.*"current":"\([^"]*\)".*/\1/' <<<"$rec")\"}" ] ||
        { echo "installed version $installed with record $rec"; return; }
      expect_launch_of "$(sed 's/.*"current":"\([^"]*\)".*/\1/' <<<"$rec")" || return
      got=$(hub_call lumenframe_install)
      [ "$got" = '{"resolve":"1.1.0"}' ] || { echo "next install: $got"; return; }
      # Once the killed install had written its record, the next one reinstalls the current
      # version, which keeps no previous version.
      local expected=$new_record
      [ "$rec" = "$new_record" ] && expected='{"current":"1.1.0","previous":null}'
      [ "$(record)" = "$expected" ] || { echo "record after the next install: $(record)"; return; }
      # Only a staging folder that an intact version folder kept is left, with exactly the
      # verified release files.
      if [ -e "$app/staging/1.1.0" ]; then
        [ "$(ls "$app/staging/1.1.0" | tr '\n' ' ')" = "AI_MODELS.zip THIRD_PARTY_NOTICES.txt lumenframe-mcp.exe lumenframe.exe " ] ||
          { echo "staging after the next install: $(ls "$app/staging/1.1.0" | tr '\n' ' ')"; return; }
        echo "kept-staging" >"$root/kept"
      fi
      leftovers
      expect_launch_of 1.1.0 || return
      ;;
    reinstall)
      # The intact version stays current and whole throughout.
      case $rec in "$new_record" | "$reinstalled_record") ;; *) echo "record after the kill: $rec"; return ;; esac
      [ "$installed" = '{"resolve":"1.1.0"}' ] || { echo "installed version $installed with record $rec"; return; }
      expect_launch_of 1.1.0 || return
      # Not the same version next: its own reinstall would overwrite the killed one's
      # temporary manifest anyway. 1.1.0's partial downloads are left for its next install.
      got=$(install_of "$build/sample-release/1.0.0" 1.0.0 "$swapped_record")
      [ -z "$got" ] || { echo "$got"; return; }
      got=$(temporaries)
      [ -z "$got" ] || { echo "after the install of 1.0.0: $got"; return; }
      got=$(install_of "$releases/1.1.0" 1.1.0 "$new_record")
      [ -z "$got" ] || { echo "$got"; return; }
      leftovers
      expect_launch_of 1.1.0 || return
      ;;
    repair)
      case $rec in "$new_record" | "$reinstalled_record") ;; *) echo "record after the kill: $rec"; return ;; esac
      # The next install runs in another process, which never made the killed one's repair folder.
      got=$(hub_call lumenframe_install)
      [ "$got" = '{"resolve":"1.1.0"}' ] || { echo "next install: $got"; return; }
      [ "$(record)" = "$reinstalled_record" ] || { echo "record after the next install: $(record)"; return; }
      leftovers
      expect_launch_of 1.1.0 || return
      ;;
    restore)
      case $rec in "$new_record" | "$swapped_record") ;; *) echo "record after the kill: $rec"; return ;; esac
      local current
      current=$(sed 's/.*"current":"\([^"]*\)".*/\1/' <<<"$rec")
      [ "$installed" = "{\"resolve\":\"$current\"}" ] || { echo "installed version $installed with record $rec"; return; }
      expect_launch_of "$current" || return
      local other=1.0.0
      [ "$current" = 1.0.0 ] && other=1.1.0
      got=$(hub_call lumenframe_rollback)
      [ "$got" = "{\"resolve\":\"$other\"}" ] || { echo "next restore: $got"; return; }
      leftovers
      expect_launch_of "$other" || return
      ;;
    removal)
      if [ "$rec" = "$new_record" ]; then
        # The record goes last, so the kill may have taken files of the recorded version.
        # Whole, it starts; partly gone, launch refuses it with the sentence of a damaged or
        # missing install and starts nothing.
        local dir="$app/versions/1.1.0" whole=yes before
        for file in lumenframe.exe lumenframe-mcp.exe AI_MODELS.zip THIRD_PARTY_NOTICES.txt manifest.txt; do
          cmp -s "$dir/$file" "$root/with-1.1.0/versions/1.1.0/$file" || whole=no
        done
        if [ "$whole" = yes ]; then
          [ "$installed" = '{"resolve":"1.1.0"}' ] || { echo "installed version $installed with record $rec"; return; }
          expect_launch_of 1.1.0 || return
        else
          local expected_installed='{"resolve":null}'
          [ -f "$dir/lumenframe.exe" ] && [ -f "$dir/lumenframe-mcp.exe" ] && expected_installed='{"resolve":"1.1.0"}'
          [ "$installed" = "$expected_installed" ] ||
            { echo "installed version $installed with a partly removed 1.1.0"; return; }
          before=$(launches)
          got=$(hub_call lumenframe_launch)
          case $got in
            '{"reject":"App directory could not be resolved."}' | \
              '{"reject":"Installed release record is missing. Repair Lumenframe in JORV Hub."}' | \
              '{"reject":"Installed release file is missing."}') ;;
            *) echo "launch of a partly removed 1.1.0: $got"; return ;;
          esac
          [ "$(launches)" = "$before" ] || { echo "a partly removed 1.1.0 was started"; return; }
        fi
      elif [ "$rec" = none ]; then
        # Nothing that can be taken for the app.
        [ "$installed" = '{"resolve":null}' ] || { echo "installed version $installed without a record"; return; }
        got=$(hub_call lumenframe_launch)
        [ "$got" = '{"reject":"Lumenframe is not installed."}' ] || { echo "launch without a record: $got"; return; }
        got=$(hub_call lumenframe_rollback)
        [ "$got" = '{"reject":"Lumenframe is not installed."}' ] || { echo "restore without a record: $got"; return; }
      else
        echo "record after the kill: $rec"
        return
      fi
      got=$(hub_call lumenframe_remove '{"deleteModels":false}')
      [ "$got" = '{"resolve":{"removedApp":true,"removedModels":false,"warning":null}}' ] ||
        { echo "next removal: $got"; return; }
      local rest
      rest=$(ls -A "$app" | tr '\n' ' ')
      [ -z "$rest" ] || { echo "left after the next removal: $rest"; return; }
      ;;
  esac
}

trials=0 unclean=0 unkilled=0 kept=0
# trial KIND LABEL COMMAND...: runs the command (which ends in a kill, or not), then checks.
trial() {
  local kind=$1 label=$2 status=0 problem
  shift 2
  arrange "$kind"
  rm -f "$root/kept"
  "$@" >"$root/trial.out" 2>/dev/null || status=$?
  if [ "$status" -ne 137 ]; then
    unkilled=$((unkilled + 1))
    return
  fi
  trials=$((trials + 1))
  problem=$(check_after "$kind") || true
  [ -e "$root/kept" ] && kept=$((kept + 1))
  # Where an injected kill landed: the call that never returned.
  [ "$label" = "${label#at }" ] || label+=" ($(grep -v ' +++ ' "$root/trace.log" | tail -n 1 | cut -c1-110))"
  if [ -n "$problem" ]; then
    unclean=$((unclean + 1))
    echo "UNCLEAN $kind $label: $problem"
  else
    echo "clean   $kind $label"
  fi
}

# Kills the command at invocation N of one system call on one path (as an argument, or as
# the file or folder of a descriptor argument); strace counts only the calls it traces.
# A path with "-PID" in a repair folder's name is that of the command's own process: strace
# runs beside it (-D), so the command keeps the shell's process id, known before it starts.
killed_at() {
  local call=$1 path=$2 n=$3
  shift 3
  if [[ $path == */repair-*-PID* ]]; then
    TRACE="$root/trace.log" CALL=$call N=$n bash -c 'path=$1; shift; exec strace -D -f -qq -o "$TRACE" \
      -P "${path/-PID/-$$}" -e trace="$CALL" -e signal=none -e inject="$CALL:signal=SIGKILL:when=$N" "$@"' \
      killed "$path" "$@"
    return
  fi
  strace -f -qq -o "$root/trace.log" -P "$path" -e trace="$call" -e signal=none \
    -e inject="$call:signal=SIGKILL:when=$n" "$@"
}

# Starts the command and kills it after a random share of its usual run time.
killed_after() {
  local ms=$1 pid
  shift
  "$@" &
  pid=$!
  sleep "$(awk -v ms="$ms" 'BEGIN {printf "%.3f", ms / 1000}')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid"
}

# The app-folder system calls of one dry run, as "call path invocation" lines: the path the
# call names first (a descriptor's path included), and which call of its kind on that path
# it is.
mutating_calls() {
  local kind=$1
  arrange "$kind"
  strace -f -qq -y -o "$root/dry.log" -e trace="$syscalls" -e signal=none \
    "$hubcmd" "$(command_of "$kind")" "$(args_of "$kind")" >/dev/null 2>&1 || true
  awk -v app="$app" '
    / resumed>/ { next }
    {
      call = $2; sub(/\(.*/, "", call)
      # The arguments only: with -y the returned descriptor names its path too.
      args = $0; sub(/^[0-9]+ +[a-z0-9_]+\(/, "", args); sub(/\) += [^=]*$/, "", args)
      # Every path among the arguments: quoted names and the paths of descriptors.
      delete paths; k = 0; rest = args
      while (match(rest, /"[^"]*"|<[^>]*>/)) {
        token = substr(rest, RSTART + 1, RLENGTH - 2); rest = substr(rest, RSTART + RLENGTH)
        if (index(token, app) == 1) {
          # A repair folder is named after the process: "-PID" stands for it.
          if (match(token, /\/repair-[^\/]*-[0-9]+/)) {
            part = substr(token, RSTART, RLENGTH); sub(/-[0-9]+$/, "-PID", part)
            token = substr(token, 1, RSTART - 1) part substr(token, RSTART + RLENGTH)
          }
          paths[++k] = token
        }
      }
      if (k == 0) next
      # strace counts every traced call on the path, an open for reading too.
      for (i = 1; i <= k; i++) count[call " " paths[i]]++
      if (call ~ /^(open|openat|creat)$/ && $0 !~ /O_CREAT|O_WRONLY|O_RDWR|O_TRUNC/) next
      print call, paths[1], count[call " " paths[1]]
    }' "$root/dry.log"
}

start_ms() { local t=$EPOCHREALTIME; echo $(((${t/./}) / 1000)); }

for kind in $kinds; do
  cmd=$(command_of "$kind")
  args=$(args_of "$kind")
  mutating_calls "$kind" >"$root/calls"
  total=$(wc -l <"$root/calls")
  # quick: every rename, and about $spread other points spread over the run. full: every
  # call but the writes of a download, of which about 32 spread over the file (a 256 KiB
  # block goes out in many writes).
  if [ "$plan" = quick ]; then
    step=$(((total + spread - 1) / spread))
    # A repair's clean-up too: the first deletion in its folder.
    awk -v step="$step" '$1 ~ /^(rename|renameat|renameat2|rmdir)$/ || NR % step == 1 ||
                         ($2 ~ /\/repair-[^\/]*$/ && $1 ~ /^unlink/ && !cleanup++)' "$root/calls" >"$root/picked"
  else
    awk '$1 ~ /^(write|pwrite64|writev)$/ && $2 ~ /\.part$/ { n[$2]++ } END { for (p in n) print p, n[p] }' \
      "$root/calls" >"$root/writes"
    awk 'FILENAME == ARGV[1] { last[$1] = $2; next }
         !($1 ~ /^(write|pwrite64|writev)$/ && $2 in last) { print; next }
         { step = int((last[$2] + 31) / 32); if ($3 == 1 || $3 == last[$2] || $3 % step == 0) print }' \
      "$root/writes" "$root/calls" >"$root/picked"
  fi
  echo "$kind: $total mutating calls on the app folder, $(wc -l <"$root/picked") picked"
  while read -r call path n; do
    trial "$kind" "at $call #$n of ${path#"$app"/}" killed_at "$call" "$path" "$n" "$hubcmd" "$cmd" "$args"
  done <"$root/picked"

  arrange "$kind"
  t0=$(start_ms)
  "$hubcmd" "$cmd" "$args" >/dev/null 2>&1 || true
  run_ms=$(($(start_ms) - t0))
  for _ in $(seq 1 "$random"); do
    ms=$((RANDOM % (run_ms + 1)))
    trial "$kind" "after ${ms} of ${run_ms} ms" killed_after "$ms" "$hubcmd" "$cmd" "$args"
  done
done

echo "runs not killed (the command ended first): $unkilled; next installs that kept a verified staging folder: $kept"
echo "crash trials: $((trials - unclean)) passed, $unclean failed"
[ "$unclean" -eq 0 ]
