#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix: no display, no
# debug chatter, no Mono or Gecko installers on first start.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec /usr/lib/wine/wine64 "$@"
