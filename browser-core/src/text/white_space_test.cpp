#include "text/white_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace vesk {
namespace {

TEST(WhiteSpace, UnicodeSet) {
  for (char32_t c : std::initializer_list<char32_t>{0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : std::initializer_list<char32_t>{0x08, 0x0E, 0x1F, 0x200B, 0xFEFF, 0x180E, 0x61}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(trim_start_white_space("\xE2\x80\xAF x "), "x ");
  EXPECT_FALSE(contains_white_space("\xC2"));  // truncated sequence is not white space
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xc2\xa0 a b\xe3\x80\x80", "a b"},  // no-break space, ideographic space
      {"\xe2\x80\x8b"
       "a",
       "\xe2\x80\x8b"
       "a"},  // zero-width space is not White_Space
      {"\x85"
       "a\xa0",
       "\x85"
       "a\xa0"},           // lone bytes never count as white space
      {"a\xc2", "a\xc2"},  // a cut sequence stays
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(trim_white_space(text), expected) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vesk
