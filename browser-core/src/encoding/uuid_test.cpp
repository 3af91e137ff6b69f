/*
 * Tests that generated UUIDs match the lowercase version-4 form and that is_uuid_text rejects
 * texts of other forms.
 */
#include "encoding/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace vesk {
namespace {

TEST(Uuid, LowercaseHyphenatedVersion4) {
  // The third group must start with 4, and the fourth must start with 8, 9, a or b: these are the
  // bits set at bytes 6 and 8.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = new_uuid_v4();
    ASSERT_TRUE(id) << id.error().to_string();
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    EXPECT_TRUE(is_uuid_text(*id)) << *id;
    seen.insert(*id);
  }
  // All 100 ids must differ.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, TextsOfAnotherFormAreNoUuid) {
  // Each text breaks one rule: it is empty, one character short or long, has a wrong separator, an
  // uppercase or non-hex digit, or a misplaced hyphen.
  for (const char* text : {"", "11111111-2222-4333-8444-55555555555", "11111111-2222-4333-8444-5555555555555",
                           "11111111-2222-4333-8444_555555555555", "11111111-2222-4333-8444-55555555555A",
                           "11111111-2222-4333-8444-55555555555g", "../../11-2222-4333-8444-555555555555"}) {
    EXPECT_FALSE(is_uuid_text(text)) << text;
  }
}

}  // namespace
}  // namespace vesk
