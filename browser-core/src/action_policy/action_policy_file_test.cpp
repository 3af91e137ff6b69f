/*
 * Tests load_action_policy_file end to end on files written into a temporary folder. write puts
 * bytes into the folder and returns the path text, and loaded turns either outcome into one string
 * to compare: the error text, or the default and both category lists in set order. The cases cover
 * valid contents, the order in which bad contents are refused, bad paths, the inclusive size limit
 * and relative paths.
 */
#include "action_policy/action_policy_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

class ActionPolicyFileTest : public testing::TempFolder {
 protected:
  std::string write(const std::string& name, std::string_view bytes) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(platform::write_file(path, bytes).has_value());
    return platform::path_to_utf8(path);
  }
  std::string loaded(std::string_view path_text) {
    auto policy = load_action_policy_file(path_text);
    if (!policy) return policy.error().to_string();
    // Each category is followed by a comma, so an empty set prints as "allow= " and one entry as
    // "deny=eval,".
    std::string out = "default=" + policy->default_decision + " allow=";
    for (const auto& c : policy->allow) out += c + ",";
    out += " deny=";
    for (const auto& c : policy->deny) out += c + ",";
    return out;
  }
};

TEST_F(ActionPolicyFileTest, ReadsValidFiles) {
  struct Case {
    std::string_view content;
    std::string expected;
  };
  // Lists come back deduplicated and sorted: ["wait","click","wait"] prints as click,wait.
  const Case cases[] = {
      {"{}", "default=allow allow= deny="},
      {R"({"default":null,"allow":null,"deny":null})", "default=allow allow= deny="},
      {R"( {"default":"deny","allow":["wait","click","wait"],"deny":["eval"]} )",
       "default=deny allow=click,wait, deny=eval,"},
      // Of two equal keys the later counts.
      {R"({"default":5,"default":"deny"})", "default=deny allow= deny="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loaded(write("p.json", c.content)), c.expected) << c.content;
}

TEST_F(ActionPolicyFileTest, RefusesBadFilesInOrder) {
  // The path is fixed first and each case rewrites the same file, so the expected messages can
  // embed it.
  const std::string path = write("p.json", "");
  struct Case {
    std::string_view content;
    std::string expected;
  };
  // Each case passes the earlier stages so that only the intended stage fails; e.g.
  // {"allow":["Click"],"deny":["x"]} reports allow because allow is checked before deny.
  const Case cases[] = {
      {"\xFF{}", "invalid_args: action policy file is not UTF-8: " + path +
                     ": stream did not contain valid UTF-8"},
      {"[]", "invalid_args: action policy file must be a JSON object"},
      {R"({"confirm":["eval"],"zzz":1})",
       "invalid_args: policy-file `confirm` is not supported; confirmation will be implemented "
       "through `--confirm-actions`"},
      {R"({"confirm":["eval"],"allowx":1})",
       "invalid_args: unsupported action policy key `allowx`"},
      {R"({"Default":"allow"})", "invalid_args: unsupported action policy key `Default`"},
      {R"({"extra":null})", "invalid_args: unsupported action policy key `extra`"},
      {R"({"default":5})",
       "invalid_args: action policy file has invalid field types: invalid type: integer `5`, "
       "expected a string at line 1 column 12"},
      {R"({"allow":"click"})",
       "invalid_args: action policy file has invalid field types: invalid type: string "
       "\"click\", expected a sequence at line 1 column 16"},
      {R"({"deny":[1]})",
       "invalid_args: action policy file has invalid field types: invalid type: integer `1`, "
       "expected a string at line 1 column 10"},
      {R"({"default":"Deny"})",
       "invalid_args: action policy default must be `allow` or `deny`, got `Deny`"},
      {R"({"allow":["Click"],"deny":["x"]})",
       "invalid_args: action policy allow contains unknown category `Click`"},
      {R"({"deny":["x"]})", "invalid_args: action policy deny contains unknown category `x`"},
  };
  for (const auto& c : cases) {
    write("p.json", c.content);
    EXPECT_EQ(loaded(path), c.expected) << c.content;
  }

  // A truncated document fails in the parser; the parser's message stays as the cause under the
  // outer message, giving a chain of two.
  write("p.json", "{\"default\":");
  auto broken = load_action_policy_file(path);
  ASSERT_FALSE(broken.has_value());
  ASSERT_EQ(broken.error().chain().size(), 2u);
  EXPECT_EQ(broken.error().outermost(), "invalid_args: action policy file is not valid JSON");
}

TEST_F(ActionPolicyFileTest, RefusesPathsThatAreNotPolicyFiles) {
  EXPECT_EQ(loaded(" \t "), "invalid_args: action policy path cannot be empty");
  const std::string missing = platform::path_to_utf8(dir_ / "missing.json");
  // The cause text after the path is the operating system's own message for a missing file.
  EXPECT_EQ(loaded(missing), "invalid_args: action policy file not found: " + missing +
                                 ": The system cannot find the file specified. (os error 2)");
  const std::string folder = platform::path_to_utf8(dir_);
  // A directory exists, so it fails the not-a-file check instead of not-found.
  EXPECT_EQ(loaded(folder), "invalid_args: action policy path is not a file: " + folder);
  // The path is used as written: blanks around it are part of the name.
  write(" spaced.json ", "{}");
  EXPECT_EQ(loaded(platform::path_to_utf8(dir_ / " spaced.json ")), "default=allow allow= deny=");
}

TEST_F(ActionPolicyFileTest, SizeLimitIsInclusive) {
  // "{}" padded with spaces to exactly the maximum still parses; one more byte exceeds the limit
  // and the message reports 1048577.
  std::string content = "{}";
  content.resize(kMaxActionPolicyFileBytes, ' ');
  EXPECT_EQ(loaded(write("max.json", content)), "default=allow allow= deny=");
  content.push_back(' ');
  EXPECT_EQ(loaded(write("big.json", content)),
            "invalid_args: action policy file is too large (1048577 bytes; max 1048576)");
}

TEST_F(ActionPolicyFileTest, RelativePathsStartAtTheCurrentDirectory) {
  write("rel.json", R"({"deny":["eval"]})");
  const fs::path before = fs::current_path();
  // The current directory is changed only around the load and is restored before the expectation
  // runs.
  fs::current_path(dir_);
  const std::string got = loaded("rel.json");
  fs::current_path(before);
  EXPECT_EQ(got, "default=allow allow= deny=eval,");
}

}  // namespace
}  // namespace vesk
