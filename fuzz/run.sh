#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang, address and undefined-behaviour
# sanitizers), then runs each target for a bounded time.
#
# Usage: fuzz/run.sh SECONDS [BUILD_DIR]
# Targets: fuzz/*_fuzz.cpp and browser-core/src/*/fuzz/*_fuzz.cpp. Seeds: fuzz/seeds/<target>/.
# A crash or a time-out of one input (10 s) fails the run; the reproducer is left in
# BUILD_DIR/artifacts/. Rerun one with BUILD_DIR/bin/<target> <file>.
# Compiler: clang++-19 (scripts/install-deps.sh installs it with its libFuzzer runtime); CLANGXX
# overrides.
set -euo pipefail

seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${2:-$root/build/fuzz}" && cd "${2:-$root/build/fuzz}" && pwd)
cxx=${CLANGXX:-clang++-19}
if ! command -v "$cxx" >/dev/null; then
  echo "no $cxx (install clang-19 and libclang-rt-19-dev: scripts/install-deps.sh)" >&2
  exit 2
fi
echo "== compiler: $("$cxx" --version | head -n 1)"
overrides=()
if [[ -n ${CLANGXX:-} ]]; then
  overrides=("-DCMAKE_CXX_COMPILER=$CLANGXX" "-DCMAKE_C_COMPILER=${CLANGXX/clang++/clang}")
fi
(cd "$root" && cmake --preset fuzz -B "$out" "${overrides[@]}" >/dev/null)
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 4)"
mapfile -t targets <"$out/fuzz_targets.txt"
mkdir -p "$out/artifacts" "$out/corpus"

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
