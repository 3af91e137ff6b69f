#!/bin/sh
# Runs a Windows program under Wine with a prefix that is made once per machine; with no program
# it only makes the prefix. WINE and WINESERVER name other Wine binaries.
# --test before the program: it is a test program, which writes before it does anything else.
# One that ends with an error before writing a byte never reached its own code (Wine, on a busy
# machine, now and then loses a process while it sets it up): it is started once more.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk-browser-wine}"
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
once_more=
if [ "${1:-}" = --test ]; then once_more=1; shift; fi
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
# A program in the background reads /dev/null unless given the runner's input; a closed input
# cannot be handed on, and reads as an empty one.
if (: 3<&0) 2>/dev/null; then exec 3<&0; else exec 3</dev/null; fi
# A signal is passed on as the one that came, but for a hang-up, which ends the program as TERM
# does: Ctrl-C must reach the program's own Ctrl-C handler, as under Wine directly. `cut` is the
# code that a wait cut short by it gives.
trap 'cut=130 signalled=1; kill -INT "$pid" 2>/dev/null' INT
trap 'cut=143 signalled=1; kill -TERM "$pid" 2>/dev/null' TERM
trap 'cut=129 signalled=1; kill -TERM "$pid" 2>/dev/null' HUP
pid= signalled=
while :; do
  "$WINE" "$@" <&3 >"$out" 2>"$err" 3<&- &
  pid=$!
  tail -n +1 -s 0.1 -f --pid="$pid" "$out" &
  tail -n +1 -s 0.1 -f --pid="$pid" "$err" >&2 &
  # A wait that gave the code of a signal that came may have been cut short by it; the wait after
  # it gives the program's own code, also when the one before had given it already (the shell
  # keeps it), so a code the program chose itself, 127 included, is never taken for the signal's.
  while :; do
    cut=
    wait "$pid"
    status=$?
    [ -n "$cut" ] && [ "$status" -eq "$cut" ] || break
  done
  wait
  [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ -z "$signalled" ] || break
  echo "wine-run.sh: $1 ended with exit code $status before writing anything" >&2
  [ -n "$once_more" ] || break
  once_more=
  echo "wine-run.sh: starting it once more" >&2
done
exit "$status"
