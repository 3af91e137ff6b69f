#!/usr/bin/env bash
# Holds each module's vesk_module(...) call to the includes of its sources, module by module
# (`#include "MODULE/..."`; what those headers include in turn does not count):
#   - DEPS names exactly the other modules that the library's sources include: every .h and .cpp
#     of the folder and its backend sub-folders, except tests, fuzz/ and testdata/;
#   - TEST_LIBS names exactly the modules that the tests (*_test.cpp, *_fixture.h) include and
#     DEPS lacks, and FUZZ_LIBS those that fuzz/ includes and DEPS lacks.
# Prints each difference and exits 1 if there is any.
#
# Usage: scripts/check-module-deps.sh [SOURCE_DIR]   (default: browser-core/src)
set -euo pipefail

cd "${1:-$(dirname "$0")/../browser-core/src}"
drift=$(grep -rHE --include='*.h' --include='*.cpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' . |
  awk '
  FILENAME ~ /CMakeLists\.txt$/ {
    sub(/#.*/, ""); text[FILENAME] = text[FILENAME] " " $0
    next
  }
  {
    file = substr($0, 3, index($0, ":") - 3)
    m = file; sub(/\/.*/, "", m)
    if (file ~ "^" m "/testdata/") next
    if (file ~ "^" m "/fuzz/") kind = "FUZZ_LIBS"
    else if (file ~ /(_test\.cpp|_fixture\.h)$/) kind = "TEST_LIBS"
    else kind = "DEPS"
    included = $0; sub(/^[^"]*"/, "", included); sub(/\/.*/, "", included)
    uses[m, kind, included] = 1
  }
  END {
    for (list in text) {
      if (!match(text[list], /vesk_module\([^)]*\)/)) continue
      m = list; sub(/\/.*/, "", m); modules[m] = 1; keyword = ""
      n = split(substr(text[list], RSTART + 12, RLENGTH - 13), words, " ")
      for (i = 2; i <= n; i++) {
        if (words[i] ~ /^[A-Z_]+$/) keyword = words[i]
        else if (keyword != "" && words[i] ~ /^vesk_/) listed[m, keyword, substr(words[i], 6)] = 1
      }
    }
    split("TEST_LIBS FUZZ_LIBS", extra, " ")
    for (m in modules) for (d in modules) {
      if (d == m) continue
      if (uses[m, "DEPS", d] && !listed[m, "DEPS", d])
        print m ": includes " d "/ but DEPS lacks vesk_" d
      if (listed[m, "DEPS", d] && !uses[m, "DEPS", d])
        print m ": DEPS has vesk_" d " but the library includes nothing of " d "/"
      for (k in extra) {
        kw = extra[k]; what = kw == "TEST_LIBS" ? "tests" : "fuzz targets"
        needed = uses[m, kw, d] && !listed[m, "DEPS", d]
        if (needed && !listed[m, kw, d])
          print m ": " what " include " d "/ but neither DEPS nor " kw " has vesk_" d
        if (listed[m, kw, d] && !needed)
          print m ": " kw " has vesk_" d " but no " what " need it beyond DEPS"
      }
    }
  }
' */CMakeLists.txt - | sort)
if [[ -n $drift ]]; then
  printf '%s\n' "$drift"
  exit 1
fi
echo "module DEPS match the includes: $(grep -l 'vesk_module(' */CMakeLists.txt | wc -l) modules"
