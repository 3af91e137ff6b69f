#!/bin/sh
# Runs a Windows program under Wine with a prefix that is made once per machine; with no program
# it only makes the prefix. WINE and WINESERVER name other Wine binaries.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk-browser-wine}"
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
if [ ! -f "$WINEPREFIX/.vesk-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.vesk-ready" ]; then
      # Without a word the first Wine run looks hung while wineboot works.
      echo "making the Wine prefix $WINEPREFIX (once per machine; about 40 s)" >&2
      "$WINE" wineboot -i >/dev/null 2>&1
      "$WINESERVER" -w
      touch "$WINEPREFIX/.vesk-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
[ $# -gt 0 ] || exit 0
exec "$WINE" "$@"
