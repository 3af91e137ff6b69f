#include "cli/text.h"

#include <gtest/gtest.h>

namespace vesk::cli {
namespace {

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

TEST(Utf8, ValidityAndDecoding) {
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
  }
  EXPECT_EQ(decode_utf8("a\xc3\xa9\xff"), (std::u32string{U'a', U'\u00e9', 0xFF}));
  EXPECT_EQ(ascii_lower("MiXeD \xc3\x84"), "mixed \xc3\x84");
}

}  // namespace
}  // namespace vesk::cli
