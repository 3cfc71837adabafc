#!/bin/sh
# with-wine.sh PROGRAM.exe [ARGS...]  runs a Windows program under Debian's wine64 in the
#                                     prefix $WINEPREFIX, which --create made
# with-wine.sh --create DIR           makes a fresh prefix in DIR without asking anything
# with-wine.sh --remove DIR           stops its wineserver and deletes DIR
# Works without a display and as root (the prefix belongs to whoever made it).
set -eu
wine64=${JORV_WINE64:-/usr/lib/wine/wine64}
wineserver=${JORV_WINESERVER:-/usr/lib/wine/wineserver}
# No display, no debug output, and no offer to install Mono or Gecko on the first start.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine's loader sits at a fixed address and the kernel starts its heap up to 1 GiB past it,
# at random; about once in 500 starts the heap covers the block Wine needs at 0x7ffe0000, and
# the new process dies ("failed to map the shared user data"), which its starter sees as
# error 1359. Without randomisation, which every process Wine starts inherits, it never does.
norandom="setarch $(uname -m) --addr-no-randomize"
case "${1:-}" in
  --create)
    export WINEPREFIX="$2"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The first start writes the registry and the user's folders; it takes a while.
    $norandom "$wine64" wineboot --init >"$WINEPREFIX/wineboot.log" 2>&1 || { cat "$WINEPREFIX/wineboot.log" >&2; exit 1; }
    "$wineserver" -w </dev/null >/dev/null 2>&1
    [ -d "$WINEPREFIX/drive_c/users" ] || { echo "with-wine.sh: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
    # No persistent wineserver: the services it starts for a program hold that program's
    # output open and end only with the server, a few seconds after the last program.
    ;;
  --remove)
    export WINEPREFIX="$2"
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
  *)
    : "${WINEPREFIX:?with-wine.sh: WINEPREFIX names no prefix}"
    [ -d "$WINEPREFIX/drive_c" ] || { echo "with-wine.sh: no Wine prefix in $WINEPREFIX" >&2; exit 1; }
    exec $norandom "$wine64" "$@"
    ;;
esac
