#!/bin/sh
# Runs a Windows program under Wine with a prefix that is made once per machine.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk-browser-wine}"
WINE=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/.vesk-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.vesk-ready" ]; then
      "$WINE" wineboot -i >/dev/null 2>&1
      /usr/lib/wine/wineserver -w
      touch "$WINEPREFIX/.vesk-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$WINE" "$@"
