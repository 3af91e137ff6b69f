/*
 * Tests the state-name rules: which names are refused, when a name counts as having an extension,
 * and how command-line arguments resolve to paths. Resolution is checked as pure text under both
 * Windows and POSIX path syntax. It is also checked on disk, where something already existing
 * under the argument's own name wins over the state-directory name.
 */
#include "state_dir/state_names.h"

#include <gtest/gtest.h>

#include <string>

#include "support/state_dir_fixture.h"

namespace vesk {
namespace {

constexpr char kSeparators[] = "invalid_args: state name must not contain path separators or ':'";

// Folds a result into one text, so each table row holds a single expected string for success or
// error.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error().to_string(); }
std::string outcome(const Result<void>& r) { return r ? "ok" : "error: " + r.error().to_string(); }

TEST(StateNames, ValidationRefusesBlankDotsSeparatorsAndColons) {
  // Blank is judged after trimming, so tabs and wide spaces are refused, while " padded " is
  // accepted as it stands, untrimmed. Only exactly "." and ".." are refused among dot names, so
  // "..." passes.
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"", "error: invalid_args: invalid state name ``"},
      {" \t", "error: invalid_args: invalid state name ` \t`"},
      {"\xE3\x80\x80", "error: invalid_args: invalid state name `\xE3\x80\x80`"},  // ideographic space
      {".", "error: invalid_args: invalid state name `.`"},
      {"..", "error: invalid_args: invalid state name `..`"},
      {"a/", std::string("error: ") + kSeparators},
      {"a\\b", std::string("error: ") + kSeparators},
      {"C:", std::string("error: ") + kSeparators},
      {"...", "ok"},
      {" padded ", "ok"},
      {"login", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(validate_state_name(c.name)), c.expected) << c.name;
}

TEST(StateNames, ExtensionIsADotAfterTheFirstCharacter) {
  for (std::string_view name : {"a.json", "a.", "..x", "a.b.c"}) {
    EXPECT_TRUE(state_name_has_extension(name)) << name;
  }
  // A leading dot alone is no extension, so ".hidden" gets ".json" appended when resolved.
  for (std::string_view name : {"a", ".hidden", ".", ""}) {
    EXPECT_FALSE(state_name_has_extension(name)) << name;
  }
}

// Nothing of these names exists (a drive Q: neither), so only the text decides.
TEST(StateNames, ResolutionAndDestinationByPathSyntax) {
  // Drive, UNC and rooted Windows forms, and names holding a separator such as "./x" or "dir/x",
  // are not bare and pass through unchanged. "x/" and "x\" reach validation and are refused. On
  // POSIX a backslash or colon stays inside a bare name, so "a\b" and "C:x" are refused.
  const struct {
    std::string argument;
    PathSyntax syntax;
    std::string resolved;
    std::string destination;
  } cases[] = {
      {"login", PathSyntax::kWindows, R"(.vesk-state\login.json)", R"(.vesk-state\login.json)"},
      {"login.bak", PathSyntax::kWindows, R"(.vesk-state\login.bak)", R"(.vesk-state\login.bak)"},
      {"login.", PathSyntax::kWindows, R"(.vesk-state\login.)", R"(.vesk-state\login.)"},
      {".hidden", PathSyntax::kWindows, R"(.vesk-state\.hidden.json)", R"(.vesk-state\.hidden.json)"},
      {R"(C:\state\a)", PathSyntax::kWindows, R"(C:\state\a)", R"(C:\state\a)"},
      {R"(\\server\share)", PathSyntax::kWindows, R"(\\server\share)", R"(\\server\share)"},
      {R"(\\?\C:)", PathSyntax::kWindows, R"(\\?\C:)", R"(\\?\C:)"},
      {"C:x", PathSyntax::kWindows, "C:x", "C:x"},
      {R"(\x)", PathSyntax::kWindows, R"(\x)", R"(\x)"},
      {"./x", PathSyntax::kWindows, "./x", "./x"},
      {"dir/x", PathSyntax::kWindows, "dir/x", "dir/x"},
      {"Q:", PathSyntax::kWindows, std::string("error: ") + kSeparators,
       std::string("error: ") + kSeparators},
      {"x/", PathSyntax::kWindows, std::string("error: ") + kSeparators,
       std::string("error: ") + kSeparators},
      {R"(x\)", PathSyntax::kWindows, std::string("error: ") + kSeparators,
       std::string("error: ") + kSeparators},
      {"..", PathSyntax::kWindows, "..", "error: invalid_args: invalid state name `..`"},
      {"", PathSyntax::kWindows, "", ""},
      {"login", PathSyntax::kPosix, ".vesk-state/login.json", ".vesk-state/login.json"},
      {R"(a\b)", PathSyntax::kPosix, std::string("error: ") + kSeparators,
       std::string("error: ") + kSeparators},
      {"a:b", PathSyntax::kPosix, std::string("error: ") + kSeparators,
       std::string("error: ") + kSeparators},
      {"C:x", PathSyntax::kPosix, std::string("error: ") + kSeparators,
       std::string("error: ") + kSeparators},
      {"/abs/x", PathSyntax::kPosix, "/abs/x", "/abs/x"},
      {"   ", PathSyntax::kPosix, "error: invalid_args: invalid state name `   `",
       "error: invalid_args: invalid state name `   `"},
  };
  // Each argument goes through both functions, since they differ only where something already
  // exists on disk.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(resolve_state_path(c.argument, c.syntax)), c.resolved) << c.argument;
    EXPECT_EQ(outcome(rename_destination_path(c.argument, c.syntax)), c.destination) << c.argument;
  }
}

using StateNamesOnDisk = testing::StateDirTest;

// Files exist in the working folder and in the state directory, so the resolution order can be
// observed.
TEST_F(StateNamesOnDisk, WhatExistsWinsOverTheStateName) {
  const std::string in_dir = state_dir_path("old");
  put("old", "cwd");
  put(in_dir, "state dir entry without extension");
  put(state_dir_path("plain.json"), "x");
  ASSERT_TRUE(platform::create_dirs(".vesk-state/folder"));

  // "old" exists in the working folder, so it is taken as is even though the state directory holds
  // an entry of the same name.
  EXPECT_EQ(resolve_state_path("old").value(), "old");  // the working folder first
  // No entry named exactly "plain" exists, and the name lacks an extension, so ".json" is
  // appended.
  EXPECT_EQ(resolve_state_path("plain").value(), state_dir_path("plain.json"));
  EXPECT_EQ(resolve_state_path("folder").value(), state_dir_path("folder"));  // whatever it is
  EXPECT_EQ(resolve_state_path("missing").value(), state_dir_path("missing.json"));
  EXPECT_EQ(resolve_state_path(".vesk-state/plain.json").value(), ".vesk-state/plain.json");
  // An existing "." is the working folder itself, not a refused name.
  EXPECT_EQ(resolve_state_path(".").value(), ".");
  // Once the working-folder file is gone, the state directory's extensionless "old" is found
  // before any ".json" name is tried.
  ASSERT_TRUE(platform::remove_file("old"));
  EXPECT_EQ(resolve_state_path("old").value(), in_dir);
  // The destination never looks at the disk.
  EXPECT_EQ(rename_destination_path("old").value(), state_dir_path("old.json"));
}

}  // namespace
}  // namespace vesk
