#!/usr/bin/env bash
# Installs what is missing, builds the two programs for this platform (scripts/build.sh linux)
# and runs vesk-browser with the given arguments. With VESK_RUN_WINDOWS=1 it builds and runs the
# Windows build under Wine instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${VESK_RUN_WINDOWS:-0}" = 1 ]; then
  "$root/scripts/build.sh" windows >&2
  exec "$root/cmake/wine-run.sh" "$root/build/windows/bin/vesk-browser.exe" "$@"
fi
"$root/scripts/build.sh" linux >&2
exec "$root/build/linux/bin/vesk-browser" "$@"
