#!/bin/sh
# wait-for-keyring.sh [SECONDS]
# Waits until the session's Secret Service answers with an unlocked default collection.
# gnome-keyring-daemon --unlock returns before its login collection is on the bus, and a
# write in that moment fails ("Object does not exist at path .../collection/login").
# Exit 0 once it answers, 1 when it has not within SECONDS (default 10).
set -u
limit=${1:-10}
command -v gdbus >/dev/null 2>&1 || { echo "wait-for-keyring.sh: gdbus is not installed" >&2; exit 1; }
tries=$((limit * 10))
while [ "$tries" -gt 0 ]; do
  # The name first: asking an unowned name would start a second daemon through activation.
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true &&
     gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets/aliases/default \
       --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null |
       grep -q false; then
    exit 0
  fi
  tries=$((tries - 1))
  sleep 0.1
done
echo "wait-for-keyring.sh: the keyring's default collection did not answer within ${limit} s" >&2
exit 1
