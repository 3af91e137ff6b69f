#!/usr/bin/env bash
# Installs what is missing and builds both programs for Linux (build/linux/bin) and Windows
# (build/windows/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
