/*
 * Checks the fault messages, byte-for-byte decoding, per-byte repair and the held-back prefix
 * against hand-built byte strings.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vesk {
namespace {

TEST(Utf8, NamesTheBadSequence) {
  // The overlong, surrogate and too-large cases all fail at their first or second byte, so each
  // reports 1 byte from index 0. A bad lead has fitting 0, which is shown as 1. The ten-digit case
  // passes one eight-byte block before it meets the bad byte at index 10.
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", ""},
      {"long enough for the eight-byte steps \xc3\xa9 and on", ""},
      {"", ""},
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"0123456789\x80", "invalid utf-8 sequence of 1 bytes from index 10"},
      {"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xc3", "incomplete utf-8 byte sequence from index 0"},
      {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"\xe0\x80\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(utf8_fault(bytes).value_or(""), want) << ::testing::PrintToString(bytes);
    EXPECT_EQ(is_valid_utf8(bytes), want.empty()) << ::testing::PrintToString(bytes);
  }
}

TEST(DecodeUtf8, BytesThatDoNotDecodeStandForThemselves) {
  EXPECT_EQ(decode_utf8("a\xc3\xa9\xff"), (std::u32string{U'a', U'\u00e9', 0xFF}));
}

// The surrogate gives three replacements: its lead fails at the second byte, and the two
// continuation bytes then fail as leads.
TEST(Utf8, LossyRepairReplacesEachBadByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xc3\xa9", "plain \xc3\xa9"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe2\x82" "x", "\xef\xbf\xbd\xef\xbf\xbd" "x"},  // a cut sequence: one per byte
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf0\x9f\x98\x80\xc3", "\xf0\x9f\x98\x80\xef\xbf\xbd"},
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(utf8_lossy(bytes), want) << ::testing::PrintToString(bytes);
  }
}

// An F0 with three fitting bytes waits for its fourth. A break, a bad lead or stray continuation
// bytes are never waited for.
TEST(Utf8, CompletePrefixHoldsBackOnlyAnUnfinishedLastCharacter) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xc3", 1},
      {"a\xc3\xa9", 3},
      {"a\xf0\x9f\x98", 1},
      {"a\xf0\x9f\x98\x80", 5},
      {"a\xe2\x82" "x", 4},  // broken, not unfinished: nothing to wait for
      {"a\xff", 2},
      {"a\x80\x80\x80", 4},
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(utf8_complete_prefix(bytes), want) << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace vesk
