#!/usr/bin/env bash
# Regenerates cmake/symbol-order.txt, the order in which the Linux link lays out the programs'
# functions, from a training run: the Linux build's vesk-browser runs the common commands below
# against the host under the fake extension while the functions each one enters are recorded
# (bench/cli/cli_order_train.cpp). Commit the file with the code it was made from. Names that
# later changes remove are skipped at link time and new functions land after the ordered ones, so
# a stale file costs start-up time, never correctness. `click` stays out on purpose: bench/cli
# measures it as the untrained command.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target cli_order_train
build/linux/bin/cli_order_train cmake/symbol-order.txt build/linux/bin \
  "get title" "get url" "status" "doctor --offline" "session list" "state list" \
  "state load .vesk-state/app.json" "snapshot -i" "fill @e2 hello" "open https://example.com" \
  "tabs list"
cmake --build --preset linux --target vesk-browser vesk-browser-host
