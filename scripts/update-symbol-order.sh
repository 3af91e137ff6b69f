#!/usr/bin/env bash
# Regenerates cmake/symbol-order.txt, the order in which the Linux link lays out the programs'
# functions, from a training run: the Linux build's vesk-browser runs the common commands below
# against the host under the fake extension while the functions each one enters are recorded
# (bench/cli/cli_order_train.cpp). Commit the file with the code it was made from. Names that
# later changes remove are skipped at link time and new functions land after the ordered ones, so
# a stale file costs start-up time (page faults), never correctness. `click` stays out on purpose:
# bench/cli measures it as the untrained command.
#
# Run it from anywhere, after any change that adds, renames or moves functions on a common
# command's path (a merge of such work included), and then compare with cli_bench --compare.
# It builds what it needs in build/linux; CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs on
# a shared machine. It ends with the link-order check of the relinked program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target cli_order_train
build/linux/bin/cli_order_train cmake/symbol-order.txt build/linux/bin \
  "get title" "get url" "status" "doctor --offline" "session list" "state list" \
  "state load .vesk-state/app.json" "snapshot -i" "fill @e2 hello" "open https://example.com" \
  "tabs list"
cmake --build --preset linux --target vesk-browser vesk-browser-host
cmake -DNM=nm -DPROGRAM=build/linux/bin/vesk-browser -DORDER=cmake/symbol-order.txt \
  -P cmake/check_link_order.cmake
git --no-pager diff --stat -- cmake/symbol-order.txt
