#!/usr/bin/env bash
# Writes the seed corpora fuzz/corpus/<target>/seed-* from the tests' own fixtures: the
# string literals of the test sources that exercise each reader, the test fixtures' release
# files signed with the development release key, and Minisign signatures made with the
# development update key. Other files there (regression cases) are left as they are.
#   fuzz/make-corpus.sh            needs perl, openssl, basenc and minisign
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
corpus=$root/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The C++ string literals of the given files ("..." with escapes and R"d(...)d"), one per
# file in DIR, keeping those whose text matches the Perl regex FILTER.
literals() {
  local dir=$1 filter=$2
  shift 2
  mkdir -p "$dir"
  perl -e '
    use strict; use warnings;
    my ($dir, $filter, @files) = @ARGV;
    my $n = 0;
    sub unescape {
      my ($s) = @_;
      my %simple = (n => "\n", t => "\t", r => "\r", 0 => "\0", "\\" => "\\", q{"} => q{"}, q{'\''} => q{'\''}, "?" => "?", a => "\a", b => "\b", f => "\f", v => "\x0B");
      $s =~ s{\\(x[0-9A-Fa-f]+|[0-7]{1,3}|u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|.)}{
        my $e = $1;
        if ($e =~ /^x(.+)/) { chr(hex($1) & 0xFF) }
        elsif ($e =~ /^[0-7]+$/) { chr(oct($e) & 0xFF) }
        elsif ($e =~ /^[uU](.+)/) { my $c = chr(hex($1)); utf8::encode($c); $c }
        else { exists $simple{$e} ? $simple{$e} : $e }
      }ge;
      return $s;
    }
    for my $file (@files) {
      local $/; open(my $fh, "<", $file) or die "$file: $!"; my $src = <$fh>;
      while ($src =~ m{ //[^\n]* | /\*.*?\*/ | R"([^(\s]*)\((.*?)\)\1" | "((?:\\.|[^"\\\n])*)" | '\''(?:\\.|[^'\''\\\n])+'\'' }gsx) {
        my $text = defined $2 ? $2 : defined $3 ? unescape($3) : next;
        next if length($text) < 2 || $text !~ /$filter/s;
        open(my $out, ">", sprintf("%s/lit-%04d", $dir, $n++)) or die; binmode $out; print $out $text; close $out;
      }
    }
  ' "$dir" "$filter" "$@"
}

# Copies the files of SRC into the target's corpus as seed-<digest>, each prefixed by the
# bytes of PREFIX (printf format) when given.
seed() {
  local target=$1 src=$2 prefix=${3:-}
  mkdir -p "$corpus/$target"
  for f in "$src"/*; do
    [ -f "$f" ] || continue
    { [ -z "$prefix" ] || printf "$prefix"; cat "$f"; } > "$work/one"
    cp "$work/one" "$corpus/$target/seed-$(sha1sum "$work/one" | cut -c1-12)"
  done
}

# The same, each file named after its source (signatures differ from run to run, so a
# content digest would rename the same seed every time).
seed_named() {
  mkdir -p "$corpus/$1"
  for f in "$2"/*; do cp "$f" "$corpus/$1/seed-$(basename "$f")"; done
}

b64url() { basenc --base64url -w0 | tr -d '='; }

# "nrel1.<payload>.<signature>" of the payload file, signed with the development release key.
envelope() {
  local payload part
  payload=$(b64url < "$1")
  part="nrel1.$payload"
  printf '%s.%s' "$part" "$(printf '%s' "$part" | openssl dgst -sha256 -sign tools/dev-keys/release-dev.key.pem | b64url)"
}

# The payload of the test fixtures' release files (tests/installer/signer.cpp: sample_files
# and release_payload) for VERSION, with or without the model archive.
sample_payload() {
  local version=$1 models=$2 files=""
  mkdir -p "$work/files-$version-$models"
  printf 'app %s' "$version" > "$work/files-$version-$models/lumenframe.exe"
  printf 'companion %s' "$version" > "$work/files-$version-$models/lumenframe-mcp.exe"
  [ "$models" = no ] || { head -c 300000 /dev/zero | tr '\0' m; printf '%s' "$version"; } > "$work/files-$version-$models/AI_MODELS.zip"
  for name in lumenframe.exe lumenframe-mcp.exe AI_MODELS.zip; do
    local f=$work/files-$version-$models/$name
    [ -f "$f" ] || continue
    files+="${files:+,}{\"name\":\"$name\",\"bytes\":$(stat -c %s "$f"),\"sha256\":\"$(sha256sum "$f" | cut -c1-64)\"}"
  done
  printf '{"schemaVersion":1,"product":"lumenframe","version":"%s","platform":"windows-x86_64","publisher":"signed","files":[%s]}' \
    "$version" "$files"
}

find "$corpus" -name 'seed-*' -delete 2>/dev/null || true
json='^\s*[\[{]'

literals "$work/json" "$json" tests/common/json_test.cpp tests/native/records_test.cpp tests/mcp_settings/settings_test.cpp \
  tests/installer/app_storage_test.cpp tests/installer/release_test.cpp tests/updater/manifest_test.cpp
seed json_strict "$work/json"

literals "$work/current" "$json" tests/installer/app_storage_test.cpp tests/installer/activation_test.cpp \
  tests/app_management/launch_test.cpp
seed current_json "$work/current"

literals "$work/records" "$json" tests/native/records_test.cpp tests/native/keyring_test.cpp tests/native/store_faults_test.cpp
seed device_records "$work/records" '\002'
seed device_records "$work/records" '\003'

# Service replies: status 200 read in blocks of 65 bytes, or status 400.
literals "$work/replies" "$json" tests/native/account_flow_test.cpp tests/native/records_test.cpp \
  tests/dev-service/dev_service_test.cpp tests/net/http_client_test.cpp
seed service_replies "$work/replies" '\000\100'
seed service_replies "$work/replies" '\002\377'

literals "$work/settings" "$json" tests/mcp_settings/settings_test.cpp tests/launcher/launcher_test.cpp
seed mcp_settings "$work/settings"

# Envelopes: the fixtures' releases, and every payload-like literal of the release tests.
mkdir -p "$work/payloads" "$work/envelopes" "$work/installed"
for v in 1.0.0 1.1.0; do
  for m in yes no; do sample_payload $v $m > "$work/payloads/sample-$v-$m"; done
done
literals "$work/payloads" 'schemaVersion|"name"' tests/installer/release_test.cpp
for p in "$work/payloads"/*; do envelope "$p" > "$work/envelopes/$(basename "$p")"; done
seed_named envelope "$work/envelopes"
# The version folder of the manifest target holds 1.1.0's files without the model archive.
envelope "$work/payloads/sample-1.1.0-no" > "$work/installed/plain"
{ envelope "$work/payloads/sample-1.1.0-no"; printf '\n'; } > "$work/installed/newline"
{ printf ' \r\n'; envelope "$work/payloads/sample-1.1.0-no"; printf '\r\n\t'; } > "$work/installed/spaces"
envelope "$work/payloads/sample-1.0.0-no" > "$work/installed/other-version"
seed_named manifest_txt "$work/installed"

# Minisign: signatures by the development update key over the fixed message, both forms.
mkdir -p "$work/minisign" "$work/keys" "$work/feed"
printf 'fixed message' > "$work/message"
minisign -S -s tools/dev-keys/update-dev.key -m "$work/message" -x "$work/minisign/prehashed" -t "version:0.2.8 file:x" </dev/null >/dev/null
minisign -S -l -s tools/dev-keys/update-dev.key -m "$work/message" -x "$work/minisign/legacy" -t "version:0.2.8" </dev/null >/dev/null
literals "$work/minisign" 'untrusted comment' tests/updater/minisign_test.cpp tests/updater/manifest_test.cpp
seed minisign "$work/minisign" '\000'
cp tools/dev-keys/update-dev.pub "$work/keys/dev"
seed minisign "$work/keys" '\001'
mkdir -p "$work/keys64"
for k in $(grep -o '"JORV_UPDATE_PUBKEY": "[^"]*"' CMakePresets.json | cut -d'"' -f4); do printf '%s' "$k" > "$work/keys64/$(printf '%s' "$k" | cut -c1-24)"; done
seed minisign "$work/keys64" '\002'

# The update manifest: the tests' manifests and one carrying a real signature.
literals "$work/feed" "$json" tests/updater/manifest_test.cpp tests/updater/updater_component_test.cpp
sig=$(perl -0pe 's/\\/\\\\/g; s/"/\\"/g; s/\n/\\n/g' "$work/minisign/prehashed")
printf '{"version":"0.2.8","date":"2026-12-01T09:00:00Z","notes":"n","platforms":{"linux-x86_64":{"url":"https://127.0.0.1:1/p","signature":"%s"}}}' \
  "$sig" > "$work/feed/signed"
seed update_manifest "$work/feed"

# Semantic versions, one or two to an input.
mkdir -p "$work/semver"
literals "$work/semver-one" '^[0-9A-Za-z.+-]+$' tests/shell/semver_test.cpp tests/updater/manifest_test.cpp \
  tests/updater/updater_component_test.cpp
prev=""
for f in "$work/semver-one"/*; do
  cp "$f" "$work/semver/$(basename "$f")"
  [ -z "$prev" ] || { cat "$prev"; printf '\n'; cat "$f"; } > "$work/semver/pair-$(basename "$f")"
  prev=$f
done
seed semver "$work/semver"

literals "$work/urls" '^[A-Za-z][A-Za-z0-9+.-]*:' tests/shell/web_url_test.cpp tests/shell/permissions_test.cpp \
  tests/hub/command_layer_test.cpp
seed url_scope "$work/urls"

# Text: the UTF-8 cases of the text tests, and each valid one again as UTF-16LE.
literals "$work/text" '.' tests/common/text_test.cpp
mkdir -p "$work/utf16"
for f in "$work/text"/*; do iconv -f UTF-8 -t UTF-16LE "$f" > "$work/utf16/$(basename "$f")" 2>/dev/null || rm -f "$work/utf16/$(basename "$f")"; done
seed utf "$work/text"
seed utf "$work/utf16"

for d in "$corpus"/*/; do printf '%s %s\n' "$(basename "$d")" "$(find "$d" -type f | wc -l)"; done
