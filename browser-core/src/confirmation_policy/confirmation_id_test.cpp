/*
 * Tests the id form from both sides: near misses in case, length, padding, separator or digit are
 * refused, and twenty fresh ids all pass and hold no capital hex letter.
 */
#include "confirmation_policy/confirmation_id.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ConfirmationIdTest, AcceptsOnlyTheIdForm) {
  for (std::string_view id : {"c_0123abcd", "c_ABCDEF09", "c_aBcD1234"}) {
    EXPECT_TRUE(is_valid_confirmation_id(id)) << id;
  }
  for (std::string_view id : {"C_0123abcd", "c_0123abc", "c_0123abcde", "c_0123abcg", " c_0123abcd",
                              "c_0123abcd ", "c-0123abcd", "", "c_0123ab\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_confirmation_id(id)) << id;
  }
}

TEST(ConfirmationIdTest, NewIdsHaveTheAcceptedLowerCaseForm) {
  for (int i = 0; i < 20; ++i) {
    auto id = new_confirmation_id();
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(is_valid_confirmation_id(*id)) << *id;
    EXPECT_EQ(id->find_first_of("ABCDEF"), std::string::npos) << *id;
  }
  // Two fresh ids should differ, since each takes its digits from a new random UUID.
  EXPECT_NE(*new_confirmation_id(), *new_confirmation_id());
}

}  // namespace
}  // namespace vesk
