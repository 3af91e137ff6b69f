#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vesk {
namespace {

TEST(Utf8, NamesTheBadSequence) {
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

}  // namespace
}  // namespace vesk
