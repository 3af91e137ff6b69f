#!/usr/bin/env bash
# cmake/wine-run.sh with fake Wine programs: concurrent first runs make the prefix once and say
# so once; later runs say nothing; with no program only the prefix is made; a program's output
# ends with it, whatever it left running; a signal to the runner reaches the program as the same
# signal (a hang-up as TERM); the runner's exit code is the program's own, also when the runner
# is ended by a signal that the program traps, and when its input is closed; a test program lost
# before it wrote anything is started once more.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'kill $(cat "$work/lingering" 2>/dev/null) 2>/dev/null; rm -rf "$work"' EXIT
log=$work/boots
cat >"$work/wine64" <<FAKE
#!/bin/sh
if [ "\$1" = wineboot ]; then
  sleep 1
  mkdir -p "\$WINEPREFIX"
  echo boot >>"$log"
  exit 0
fi
if [ "\$1" = lingering.exe ]; then
  # As Wine's own programs do: started by this one, they hold its error output on.
  sleep 600 </dev/null >/dev/null &
  echo \$! >"$work/lingering"
  read -r line
  echo "read \$line"
  echo "to stderr" >&2
  exit 7
fi
if [ "\$1" = trapping.exe ]; then
  # Ends at once on TERM, with the code it is given; any other signal ends it as by default.
  sleep 60 </dev/null >/dev/null 2>&1 &
  sleeper=\$!
  trap "kill \$sleeper; exit \$2" TERM
  echo started >"$work/trapping"
  wait
  exit 3
fi
if [ "\$1" = interrupted.exe ]; then
  # As Wine does, it takes SIGINT for its own (a shell cannot: a program that a script starts
  # in the background begins with it ignored) and answers it as a Ctrl-C handler; TERM ends it.
  exec perl -e '\$SIG{INT} = sub { exit 9 }; open(my \$f, ">", \$ARGV[0]) or die; close \$f;
                sleep 60; exit 3' "$work/trapping"
fi
if [ "\$1" = silent.exe ]; then
  # Its first \$2 starts end with code 4, and write nothing unless told to be loud.
  n=\$(cat "$work/starts" 2>/dev/null || echo 0)
  n=\$((n + 1))
  echo \$n >"$work/starts"
  if [ "\$n" -le "\$2" ]; then
    [ "\${3:-}" = loud ] && echo "failed" >&2
    exit 4
  fi
  echo ran
  exit 0
fi
if [ "\$1" = reading.exe ]; then
  read -r line || echo "end of input"
  exit 5
fi
echo "ran \$*"
FAKE
printf '#!/bin/sh\n' >"$work/wineserver"
chmod +x "$work/wine64" "$work/wineserver"
export WINE=$work/wine64 WINESERVER=$work/wineserver WINEPREFIX=$work/prefix/wine
run=$src/cmake/wine-run.sh
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for i in 1 2 3; do "$run" prog.exe "$i" >"$work/out$i" 2>"$work/err$i" & done
wait
for i in 1 2 3; do
  [ "$(cat "$work/out$i")" = "ran prog.exe $i" ] || fail "run $i printed: $(cat "$work/out$i")"
done
[ "$(wc -l <"$log")" -eq 1 ] || fail "the prefix was made $(wc -l <"$log") times"
told=$(cat "$work"/err? | grep -c "making the Wine prefix $WINEPREFIX" || true)
[ "$told" -eq 1 ] || fail "the first runs said $told times that the prefix is being made"

out=$("$run" prog.exe again 2>"$work/err")
[ "$out" = "ran prog.exe again" ] && [ ! -s "$work/err" ] || fail "a later run: $out / $(cat "$work/err")"

export WINEPREFIX=$work/prefix/other
out=$("$run" 2>"$work/err")
[ -z "$out" ] && [ -f "$WINEPREFIX/.vesk-ready" ] && [ "$(wc -l <"$log")" -eq 2 ] ||
  fail "with no program: printed '$out', boots $(wc -l <"$log")"

# Both outputs are pipes, whose readers wait for them to close. What the program left running
# still runs when the runner has ended.
out=$({ echo input | "$run" lingering.exe 2>&1 1>&4 4>&- | cat >"$work/err"; } 4>&1) && status=0 ||
  status=$?
[ "$out" = "read input" ] && [ "$(cat "$work/err")" = "to stderr" ] && [ "$status" -eq 7 ] &&
  kill -0 "$(cat "$work/lingering")" 2>/dev/null ||
  fail "a program that left one running: '$out' / '$(cat "$work/err")', exit $status"

# The signal, the exit code expected, rounds, the program and its arguments. The program's end
# may come between an interrupted wait and the next look, hence the rounds of the first. The
# runner starts as from a terminal or CTest, with SIGINT not ignored.
while read -r signal expected rounds program; do
  for round in $(seq "$rounds"); do
    rm -f "$work/trapping"
    env --default-signal=INT "$run" $program >/dev/null 2>&1 &
    runner=$!
    for _ in $(seq 200); do [ -f "$work/trapping" ] && break; sleep 0.05; done
    kill -"$signal" "$runner"
    status=0
    wait "$runner" || status=$?
    [ "$status" -eq "$expected" ] ||
      { fail "$program ended by $signal, round $round: exit $status, not $expected"; break; }
  done
done <<'CASES'
TERM 9 20 trapping.exe 9
TERM 127 3 trapping.exe 127
INT 9 3 interrupted.exe
HUP 9 3 trapping.exe 9
CASES

# A test program that ended with an error before writing a byte is started once more; any other
# is not. The exit code expected, the starts, the error output's last line and the arguments.
while read -r expected starts said args; do
  rm -f "$work/starts"
  out=$("$run" $args 2>"$work/err") && status=0 || status=$?
  [ "$status" -eq "$expected" ] && [ "$(cat "$work/starts")" -eq "$starts" ] &&
    [ "$(tail -n 1 "$work/err")" = "$(echo "$said" | tr _ ' ')" ] ||
    fail "$args: exit $status, $(cat "$work/starts") starts, printed '$out' / '$(cat "$work/err")'"
done <<'CASES'
0 2 wine-run.sh:_starting_it_once_more --test silent.exe 1
4 2 wine-run.sh:_silent.exe_ended_with_exit_code_4_before_writing_anything --test silent.exe 2
4 1 failed --test silent.exe 1 loud
4 1 wine-run.sh:_silent.exe_ended_with_exit_code_4_before_writing_anything silent.exe 1
CASES

out=$("$run" reading.exe <&- 2>"$work/err") && status=0 || status=$?
[ "$out" = "end of input" ] && [ "$status" -eq 5 ] ||
  fail "with a closed input: '$out' / '$(cat "$work/err")', exit $status"

[ "$failures" -eq 0 ] || exit 1
echo "wine-run.sh: all cases passed"
