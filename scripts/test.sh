#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs both test suites: the native Linux
# tests and the same tests built with MinGW under Wine. Fails if either fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
status=0
for preset in linux windows; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
