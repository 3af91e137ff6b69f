#!/usr/bin/env bash
# Installs what is missing and builds the two programs, vesk-browser and vesk-browser-host:
# natively into build/linux/bin and for Windows into build/windows/bin, or only for the presets
# named (linux, windows). The tests are built by scripts/test.sh.
# A configured build tree is not configured again: Ninja re-runs CMake itself when a CMake file
# changed, so only a change of the presets needs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux windows)
for preset in "${presets[@]}"; do
  tree=build/$preset
  if [ ! -f "$tree/build.ninja" ] || [ CMakePresets.json -nt "$tree/CMakeCache.txt" ]; then
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build --preset "$preset" --target vesk-browser vesk-browser-host
done
