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
# Wine's server and the programs it starts for itself (services, a desktop, a console host) keep
# the error output of the program that started them open while they run, long after it ended,
# and a reader that waits for that output to close (CTest, a pipe) would wait for them too. So
# the program writes to files that are copied out as they grow, and only those are held.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
exec 3<&0
"$WINE" "$@" <&3 >"$out" 2>"$err" 3<&- &
pid=$!
exec 3<&-
trap 'kill "$pid" 2>/dev/null' INT TERM HUP
tail -n +1 -s 0.1 -f --pid="$pid" "$out" &
tail -n +1 -s 0.1 -f --pid="$pid" "$err" >&2 &
# A signal ends a wait early; the program's own end is the one that counts.
while :; do
  wait "$pid"
  status=$?
  kill -0 "$pid" 2>/dev/null || break
done
wait
exit "$status"
