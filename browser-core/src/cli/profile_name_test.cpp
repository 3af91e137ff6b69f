/*
 * Checks profile_name_from_arg. Plain names come back trimmed. Path-like values become a slug
 * whose hash suffix is matched by pattern. A few rows pin exact suffixes, so any change to the
 * hash fails.
 */
#include "cli/profile_name.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace vesk::cli {
namespace {

TEST(ProfileNameFromArg, NamesAndPaths) {
  struct Case {
    std::string value;
    std::string expected;  // a trailing "-########" stands for the hash suffix
    bool hashed;
  };
  // "a..b" has no separator, so it stays a plain name. "./" and "/" leave no usable component and
  // fall back to "profile".
  const Case cases[] = {
      {"Work", "Work", false},
      {"  my profile \t", "my profile", false},
      {"a..b", "a..b", false},
      {"C:\\Users\\me\\Profiles\\abc.default-release", "abc.default-release", true},
      {"C:\\Users\\me\\Profiles\\abc.default-release\\", "abc.default-release", true},
      {"./", "profile", true},
      {"/", "profile", true},
      {"C:work", "C-work", true},
      {"/x/-caf\xc3\xa9 -/", "caf- ", true},
      {"/x/..", "profile", true},
  };
  for (const auto& c : cases) {
    auto r = profile_name_from_arg(c.value);
    ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error().to_string();
    if (!c.hashed) {
      EXPECT_EQ(*r, c.expected);
      continue;
    }
    // Dots in the expected slug are escaped so they match only a literal dot.
    EXPECT_TRUE(std::regex_match(
        *r, std::regex(std::regex_replace(c.expected, std::regex("\\."), "\\.") + "-[0-9a-f]{8}")))
        << c.value << " -> " << *r;
  }
  // The suffix is the low half of FNV-1a 64 over the trimmed value's bytes.
  EXPECT_EQ(*profile_name_from_arg(" a/b "), "b-0468cf61");
  EXPECT_EQ(*profile_name_from_arg("C:\\Users\\me\\Profiles\\abc.default-release"),
            "abc.default-release-7cc185bb");
  // Both values end in the same component under different parents, and the hash over the whole
  // value tells them apart.
  EXPECT_NE(*profile_name_from_arg("a/b"), *profile_name_from_arg("c/b"));
}

// "." and ".." are not path-like, so they reach validation unslugged and are refused there.
TEST(ProfileNameFromArg, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid_args: --profile requires a non-empty value"},
      {" \xc2\xa0\t", "invalid_args: --profile requires a non-empty value"},
      {"..", "invalid_args: profile name must be a simple managed profile name, not a path"},
      {".", "invalid_args: profile name must be a simple managed profile name, not a path"},
      {"caf\xc3\xa9",
       "invalid_args: profile name may contain only letters, numbers, internal spaces, `_`, `-`, "
       "and `.`"},
      {"a+b",
       "invalid_args: profile name may contain only letters, numbers, internal spaces, `_`, `-`, "
       "and `.`"},
  };
  for (const auto& [value, message] : cases) {
    auto r = profile_name_from_arg(value);
    ASSERT_FALSE(r.has_value()) << value;
    EXPECT_EQ(r.error().to_string(), message) << value;
  }
}

}  // namespace
}  // namespace vesk::cli
