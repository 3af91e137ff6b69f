#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs both test suites: the native Linux
# tests and the same tests built with MinGW under Wine, then a short bounded fuzzing run of the
# readers of outside input on the native build. Fails if any of them fails.
# VESK_FUZZ_SECONDS sets the time per fuzz target (default 60; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
SECONDS=0
jobs=$(nproc)
status=0
for preset in linux windows; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # Made here rather than inside the first test, whose output CTest keeps to itself.
  [ "$preset" != windows ] || cmake/wine-run.sh
  # Most tests spend their time waiting for time-outs, so twice as many run as there are cores.
  ctest --preset "$preset" -j "$((jobs * 2))" || status=1
  echo "== $preset: done after ${SECONDS} s"
done
fuzz_seconds=${VESK_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz =="
  fuzz/run.sh "$fuzz_seconds" build/fuzz || status=1
  echo "== fuzz: done after ${SECONDS} s"
fi
exit $status
