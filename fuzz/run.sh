#!/usr/bin/env bash
# Builds the libFuzzer targets with address and undefined-behaviour sanitizers against the core
# sources of the native build, then runs each target for a bounded time.
#
# Usage: fuzz/run.sh SECONDS [BUILD_DIR]
# Targets: fuzz/*_fuzz.cpp and browser-core/src/*/fuzz/*_fuzz.cpp. Seeds: fuzz/seeds/<target>/.
# A crash or a time-out of one input (10 s) fails the run; the reproducer is left in
# BUILD_DIR/artifacts/. Rerun one with BUILD_DIR/bin/<target> <file>.
#
# Compiler: clang++ -fsanitize=fuzzer when it can compile the code. clang 14 cannot (its C++20
# support lacks the conditionally trivial destructors that libstdc++'s std::expected needs); then
# the code is compiled by g++ with -fsanitize-coverage=trace-pc,trace-cmp and linked with clang's
# libFuzzer runtime, the block hook feeding libFuzzer's extra counters (coverage_counters.cpp).
set -euo pipefail

seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${2:-$root/build/fuzz}" && cd "${2:-$root/build/fuzz}" && pwd)
jobs=$(nproc 2>/dev/null || echo 4)
mkdir -p "$out/obj" "$out/bin" "$out/artifacts" "$out/corpus"

common=(-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -I"$root/browser-core/src")
probe="$out/probe.cpp"
printf '#include <expected>\n#include <string>\nstd::expected<void, std::string> f() { return {}; }\nint main() { return f() ? 0 : 1; }\n' >"$probe"
if clang++ -std=c++2b -fsyntax-only "$probe" 2>/dev/null; then
  mode=clang
  cxx=(clang++ -std=c++2b "${common[@]}")
  cc_flags=(-fsanitize=fuzzer-no-link)
  link_flags=(-fsanitize=fuzzer)
else
  mode=gcc
  cxx=(g++ -std=c++23 "${common[@]}")
  cc_flags=(-fsanitize-coverage=trace-pc,trace-cmp)
  runtime="$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a"
  [[ -f "$runtime" ]] || { echo "libFuzzer runtime not found: $runtime" >&2; exit 2; }
  link_flags=("$out/obj/coverage_counters.o" "$runtime" -ldl)
  g++ -O2 -c "$root/fuzz/coverage_counters.cpp" -o "$out/obj/coverage_counters.o"
fi
echo "== compiler: $mode"

# One instrumented object; rebuilt when its source or any core source or header is newer.
compile() {
  local src=$1 obj=$2
  if [[ -e "$obj" && ! "$src" -nt "$obj" ]] && ! find "$root/browser-core/src" "$root/fuzz" \( -name '*.h' -o -name '*.cpp' \) -newer "$obj" | grep -q .; then
    return 0
  fi
  "${cxx[@]}" "${cc_flags[@]}" -c "$src" -o "$obj.tmp"
  if [[ $mode == gcc ]]; then
    objcopy --redefine-sym __sanitizer_cov_trace_pc=vesk_fuzz_trace_pc "$obj.tmp"
  fi
  mv "$obj.tmp" "$obj"
}

# The core library: every module the targets reach, with the POSIX platform backend, each module
# compiled as one translation unit (as the CMake build does) to keep the instrumented build short.
mkdir -p "$out/unity"
sources=()
for m in error text json encoding platform fileio session ipc transfer host; do
  unity="$out/unity/$m.cpp"
  : >"$unity.new"
  for f in "$root/browser-core/src/$m"/*.cpp "$root/browser-core/src/$m"/posix/*.cpp; do
    [[ -e "$f" && "$f" != *_test.cpp ]] && printf '#include "%s"\n' "$f" >>"$unity.new"
  done
  # Keep the old file (and its time stamp) when nothing changed, so the object is reused.
  if cmp -s "$unity.new" "$unity"; then rm "$unity.new"; else mv "$unity.new" "$unity"; fi
  sources+=("$unity")
done
objs=()
running=0
for src in "${sources[@]}"; do
  obj="$out/obj/$(basename "$src" .cpp).o"
  objs+=("$obj")
  compile "$src" "$obj" &
  running=$((running + 1))
  if ((running >= jobs)); then wait -n; running=$((running - 1)); fi
done
wait

targets=()
for t in "$root"/fuzz/*_fuzz.cpp "$root"/browser-core/src/*/fuzz/*_fuzz.cpp; do
  [[ -e "$t" ]] || continue
  name=$(basename "$t" .cpp)
  compile "$t" "$out/obj/$name.o"
  "${cxx[@]}" "$out/obj/$name.o" "${objs[@]}" "${link_flags[@]}" -lcrypto -lpthread -o "$out/bin/$name"
  targets+=("$name")
done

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
