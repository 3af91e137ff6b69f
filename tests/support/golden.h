#pragma once
// Golden copies of texts the tests compare the programs against, kept as plain files under
// tests/golden/ and compiled in.

#include <string_view>

namespace vesk::testing {

/// The exact standard output of `vesk-browser help`: the main usage text and a line feed.
std::string_view golden_main_usage();

}  // namespace vesk::testing
