#!/usr/bin/env bash
# Installs what is missing, builds both programs (scripts/build.sh) and runs vesk-browser with the
# given arguments: the native Linux build, or with VESK_RUN_WINDOWS=1 the Windows build under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >&2
if [ "${VESK_RUN_WINDOWS:-0}" = 1 ]; then
  exec "$root/cmake/wine-run.sh" "$root/build/windows/bin/vesk-browser.exe" "$@"
fi
exec "$root/build/linux/bin/vesk-browser" "$@"
