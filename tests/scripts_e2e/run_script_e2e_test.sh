#!/usr/bin/env bash
# scripts/run.sh and scripts/build.sh in a copy of the repository's scripts, with fake cmake,
# install-deps and wine-run programs that log their calls: what is configured and built, what
# runs, and that standard output holds only the program's own.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
log=$work/calls
mkdir -p "$repo/scripts" "$repo/cmake" "$work/bin"
cp "$src/scripts/run.sh" "$src/scripts/build.sh" "$src/CMakePresets.json" "$repo/scripts/"
mv "$repo/scripts/CMakePresets.json" "$repo/"
printf '#!/bin/sh\necho install-deps >>"%s"\n' "$log" >"$repo/scripts/install-deps.sh"
printf '#!/bin/sh\necho "wine-run $*" >>"%s"\nexec "$@"\n' "$log" >"$repo/cmake/wine-run.sh"
# A configure makes the build tree's two files; a build makes a program that echoes its words.
cat >"$work/bin/cmake" <<FAKE
#!/bin/sh
echo "cmake \$*" >>"$log"
case "\$1" in
  --preset) mkdir -p "build/\$2" && touch "build/\$2/build.ninja" "build/\$2/CMakeCache.txt" ;;
  --build)
    [ -f "build/\$3/build.ninja" ] || exit 9
    echo "building \$3"
    mkdir -p "build/\$3/bin"
    name=vesk-browser; [ "\$3" = windows ] && name=vesk-browser.exe
    printf '#!/bin/sh\necho "%s \$*"\n' "\$3" >"build/\$3/bin/\$name"
    chmod +x "build/\$3/bin/\$name" ;;
esac
FAKE
chmod +x "$repo"/scripts/* "$repo/cmake/wine-run.sh" "$work/bin/cmake"
export PATH="$work/bin:$PATH"
failures=0

# check NAME EXPECTED_STDOUT EXPECTED_CALLS COMMAND...: runs the command in a fresh log.
check() {
  local name=$1 want_out=$2 want_calls=$3
  shift 3
  : >"$log"
  local out
  out=$("$@" 2>"$work/stderr") || { echo "FAIL $name: exit $?"; cat "$work/stderr"; failures=$((failures + 1)); return; }
  if [ "$out" != "$want_out" ] || [ "$(cat "$log")" != "$want_calls" ]; then
    printf 'FAIL %s\n-- stdout:\n%s\n-- expected:\n%s\n-- calls:\n%s\n-- expected:\n%s\n' \
      "$name" "$out" "$want_out" "$(cat "$log")" "$want_calls"
    failures=$((failures + 1))
  fi
}

build_linux="cmake --build --preset linux --target vesk-browser vesk-browser-host"
build_windows="cmake --build --preset windows --target vesk-browser vesk-browser-host"

check "first run: the Linux programs alone, configured once" "linux help --json" \
  "install-deps
cmake --preset linux
$build_linux" "$repo/scripts/run.sh" help --json
check "second run: no configure" "linux help" \
  "install-deps
$build_linux" "$repo/scripts/run.sh" help
touch -d '1 hour ago' "$repo/build/linux/CMakeCache.txt"
check "changed presets: configured again" "linux status" \
  "install-deps
cmake --preset linux
$build_linux" "$repo/scripts/run.sh" status
rm "$repo/build/linux/build.ninja"
check "a configure that never finished: configured again" "linux help" \
  "install-deps
cmake --preset linux
$build_linux" "$repo/scripts/run.sh" help
check "Windows build under Wine when asked" "windows help" \
  "install-deps
cmake --preset windows
$build_windows
wine-run $repo/build/windows/bin/vesk-browser.exe help" env VESK_RUN_WINDOWS=1 "$repo/scripts/run.sh" help
check "build.sh: the programs of both platforms" "building linux
building windows" \
  "install-deps
$build_linux
$build_windows" "$repo/scripts/build.sh"

[ "$failures" -eq 0 ] || exit 1
echo "run.sh and build.sh: all cases passed"
