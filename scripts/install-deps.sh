#!/usr/bin/env bash
# Installs the build and test tools from Debian's packages when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix wine64 nlohmann-json3-dev
          libgtest-dev libgmock-dev libssl-dev clang-19 libclang-rt-19-dev util-linux
          firefox-esr lld)
missing=()
# One query for all: each run of scripts/run.sh starts here.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
            sed -n 's/ install ok installed$//p' || true)
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
# Node.js and npm run the web-ext tool (npx) for the real-Firefox test; any installation on the
# PATH will do, so Debian's are added only when there is none.
if ! command -v node >/dev/null || ! command -v npx >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
