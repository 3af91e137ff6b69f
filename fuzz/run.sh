#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (-fsanitize=fuzzer, address and undefined-behaviour
# sanitizers) against the core library, then runs each target for a bounded time.
#
# Usage: fuzz/run.sh SECONDS [BUILD_DIR]
# Targets: fuzz/*_fuzz.cpp and browser-core/src/*/fuzz/*_fuzz.cpp. Seeds: fuzz/seeds/<target>/.
# A crash or a time-out of one input (10 s) fails the run; the reproducer is left in
# BUILD_DIR/artifacts/. Rerun one with BUILD_DIR/bin/<target> <file>.
#
# Every module of browser-core/src (each folder with a CMakeLists.txt, the POSIX backend where it
# has one) is compiled once, as one translation unit, into one archive that every target links:
# the linker takes from it only what a target reaches, so a new target or a new module needs no
# change here.
#
# Compiler: the first of clang++-19 ... clang++-16, clang++ that compiles the code (clang 16 or
# newer with its libFuzzer runtime; scripts/install-deps.sh installs clang-19). CLANGXX overrides.
set -euo pipefail

seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${2:-$root/build/fuzz}" && cd "${2:-$root/build/fuzz}" && pwd)
jobs=$(nproc 2>/dev/null || echo 4)
mkdir -p "$out/obj" "$out/bin" "$out/artifacts" "$out/corpus" "$out/unity"

# The compiler must take std::expected and link a libFuzzer target.
probe="$out/probe.cpp"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' '#include <expected>' '#include <string>' \
  'std::expected<int, std::string> f(size_t n) { if (n) return 1; return std::unexpected("e"); }' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t n) { return f(n) ? 0 : 0; }' \
  >"$probe"
cxx=""
for candidate in ${CLANGXX:-} clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
  command -v "$candidate" >/dev/null 2>&1 || continue
  if "$candidate" -std=c++2b -fsanitize=fuzzer "$probe" -o "$out/probe" 2>/dev/null; then
    cxx=$candidate
    break
  fi
done
if [[ -z $cxx ]]; then
  echo "no clang that compiles std::expected with libFuzzer (install clang-19 and" \
       "libclang-rt-19-dev: scripts/install-deps.sh)" >&2
  exit 2
fi
echo "== compiler: $("$cxx" --version | head -n 1)"
flags=(-std=c++2b -O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -Wall -Wextra -Wno-unused-parameter -Wshadow -Wpedantic
       -Wold-style-cast -Wconversion -Wsign-conversion -Werror -Wno-deprecated-declarations
       -I"$root/browser-core/src")

# One instrumented object; rebuilt when its source, any core source or header, or this script is
# newer than it (the compiler's flags live here).
compile() {
  local src=$1 obj=$2
  if [[ -e "$obj" && ! "$src" -nt "$obj" && ! "$0" -nt "$obj" ]] &&
     ! find "$root/browser-core/src" "$root/fuzz" \( -name '*.h' -o -name '*.cpp' \) -newer "$obj" | grep -q .; then
    return 0
  fi
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj.tmp"
  mv "$obj.tmp" "$obj"
}

# Runs `compile` for each (source, object) pair, at most $jobs at a time.
compile_all() {
  local pids=() status=0
  while (($# >= 2)); do
    compile "$1" "$2" &
    pids+=($!)
    shift 2
    if ((${#pids[@]} >= jobs)); then
      wait "${pids[0]}" || status=1
      pids=("${pids[@]:1}")
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return $status
}

# The core library: one unity source per module.
pairs=()
core_objs=()
for list in "$root"/browser-core/src/*/CMakeLists.txt; do
  dir=$(dirname "$list")
  m=$(basename "$dir")
  unity="$out/unity/$m.cpp"
  : >"$unity.new"
  for f in "$dir"/*.cpp "$dir"/posix/*.cpp; do
    [[ -e "$f" && "$f" != *_test.cpp ]] && printf '#include "%s"\n' "$f" >>"$unity.new"
  done
  # Keep the old file (and its time stamp) when nothing changed, so the object is reused.
  if cmp -s "$unity.new" "$unity"; then rm "$unity.new"; else mv "$unity.new" "$unity"; fi
  if [[ -s "$unity" ]]; then
    pairs+=("$unity" "$out/obj/core_$m.o")
    core_objs+=("$out/obj/core_$m.o")
  fi
done

targets=()
for t in "$root"/fuzz/*_fuzz.cpp "$root"/browser-core/src/*/fuzz/*_fuzz.cpp; do
  [[ -e "$t" ]] || continue
  name=$(basename "$t" .cpp)
  targets+=("$name")
  pairs+=("$t" "$out/obj/$name.o")
done
compile_all "${pairs[@]}"

rm -f "$out/libvesk_core.a"
ar rcs "$out/libvesk_core.a" "${core_objs[@]}"
pids=()
for name in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$out/obj/$name.o" "$out/libvesk_core.a" \
    -lcrypto -lpthread -o "$out/bin/$name" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

# The targets run side by side, each for the whole time, so the run takes SECONDS however many
# targets there are.
run_target() {
  local name=$1 corpus="$out/corpus/$1" seeds=()
  mkdir -p "$corpus"
  if [[ -d "$root/fuzz/seeds/$name" ]]; then seeds+=("$root/fuzz/seeds/$name"); fi
  (cd "$out/artifacts" && "$out/bin/$name" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "${seeds[@]}") >"$out/$name.log" 2>&1
}
pids=()
for name in "${targets[@]}"; do
  echo "== $name: ${seconds}s"
  run_target "$name" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then
    grep -E '^stat::number_of_executed_units' "$out/$name.log" | sed "s/^/== $name: /" || true
  else
    tail -n 40 "$out/$name.log"
    echo "== $name FAILED (reproducer in $out/artifacts, log $out/$name.log)"
    status=1
  fi
done
exit $status
