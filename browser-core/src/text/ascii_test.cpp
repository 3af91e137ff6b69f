/*
 * Checks that case folding changes only the ASCII capitals A to Z and that case-blind equality
 * still compares every other byte exactly.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AsciiLower, OnlyAsciiCapitalsChange) {
  EXPECT_EQ(ascii_lower("MiXeD \xc3\x84 Z@["), "mixed \xc3\x84 z@[");
}

TEST(AsciiLower, EqualityIgnoresOnlyAsciiCase) {
  EXPECT_TRUE(equals_ignoring_ascii_case("--Init-SCRIPT", "--init-script"));
  EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equals_ignoring_ascii_case("--url", "--urls"));
  EXPECT_FALSE(equals_ignoring_ascii_case("@", "`"));  // one below 'A', one below 'a'
  // Bytes above 0x7F compare exactly, so these two differ.
  EXPECT_FALSE(equals_ignoring_ascii_case("\xc3\x84", "\xc3\xa4"));
}

}  // namespace
}  // namespace vesk
