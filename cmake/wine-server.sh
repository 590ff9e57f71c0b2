#!/bin/sh
# Starts or stops the one persistent wineserver of a build tree's prefix, so that each
# test program starts in about 50 ms instead of 2.5 s. Only the server of this prefix
# is touched. Usage: wine-server.sh start|stop PREFIX
action=$1
prefix=$2
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
case "$action" in
  start)
    # The server outlives this script: it must not hold the test runner's output
    # pipes open, or the runner would wait for it.
    # A server already running for this prefix is fine: the check below decides.
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
    # The first start creates the prefix; later ones only confirm it is usable.
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || exit 1
    ;;
  stop)
    /usr/lib/wine/wineserver -k || true
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
