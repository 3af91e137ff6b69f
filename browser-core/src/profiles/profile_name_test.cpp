/*
 * Checks the accept and reject cases of validate_profile_name.
 */
#include "profiles/profile_name.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ValidateProfileName, Rules) {
  EXPECT_TRUE(validate_profile_name("my profile").has_value());
  // A leading dot is allowed; only "." and ".." themselves are refused.
  EXPECT_TRUE(validate_profile_name(".hidden").has_value());
  EXPECT_EQ(validate_profile_name(" a").error().to_string(),
            "invalid_args: profile name must be non-empty and must not have leading or trailing "
            "whitespace");
  // The trim treats U+00A0 as white space, so this fails the padding check with the message the
  // empty name gets, before the character loop sees it.
  EXPECT_EQ(validate_profile_name("a\xc2\xa0").error().to_string(),
            validate_profile_name("").error().to_string());
  EXPECT_FALSE(validate_profile_name("a/b").has_value());
  EXPECT_FALSE(validate_profile_name("a\tb").has_value());
}

}  // namespace
}  // namespace vesk
