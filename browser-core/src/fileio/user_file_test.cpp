/*
 * Tests read_user_file with a 4-byte limit and a hook that records whether it ran. A table covers
 * each outcome and the point at which the hook runs. A second test shows the hook's error winning
 * over the size check.
 */
#include "fileio/user_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

class UserFileRead : public testing::TempHome {
 protected:
  // A 4-byte limit makes a four-byte file fit and a five-byte file refused; each refusal carries a
  // distinct word so the table can tell them apart.
  static UserFileRules rules(bool utf8) {
    return {.max_bytes = 4,
            .look_failed = "looked",
            .not_a_file = "not a file",
            .too_large = [](uint64_t size) { return "too large: " + std::to_string(size); },
            .read_failed = "read",
            .utf8 = utf8};
  }
  // The bytes read, or the whole error chain; `hook` tells whether the hook ran.
  std::string read(const std::string& name, bool utf8, bool& hook) {
    // Reset before each read so a stale true from an earlier case cannot pass.
    hook = false;
    auto bytes = read_user_file(root() / name, rules(utf8), [&hook]() -> Result<void> {
      hook = true;
      return {};
    });
    // The "bytes " prefix keeps file content from ever looking like an error text.
    return bytes ? "bytes " + *bytes : bytes.error().to_string();
  }
};

TEST_F(UserFileRead, ReadsARegularFileWithinItsLimitAndSaysEachRefusal) {
  ASSERT_TRUE(platform::write_file(root() / "four", "abcd"));
  ASSERT_TRUE(platform::write_file(root() / "five", "abcde"));
  // These bytes are not valid UTF-8, so they are accepted only when the UTF-8 check is off.
  ASSERT_TRUE(platform::write_file(root() / "latin1", "\xe9t\xe9"));
  ASSERT_TRUE(platform::create_dirs(root() / "folder"));
  // The expected text is built from the platform's own not-found error, since its wording differs
  // between systems.
  const std::string missing =
      platform::os_error(platform::kFileNotFound).to_string();  // the system's own text
  const struct {
    const char* name;
    bool utf8;
    std::string expected;
    bool hook;
  } cases[] = {
      {"four", true, "bytes abcd", true},
      {"five", true, "too large: 5", true},
      {"missing", true, "looked: " + missing, false},
      {"folder", true, "not a file", false},
      {"latin1", true, "read: stream did not contain valid UTF-8", true},
      {"latin1", false, "bytes \xe9t\xe9", true},
  };
  // The hook column shows it runs for every regular file, even the oversized one, but not when the
  // look fails or the path is a folder.
  for (const auto& c : cases) {
    bool hook = false;
    EXPECT_EQ(read(c.name, c.utf8, hook), c.expected) << c.name;
    EXPECT_EQ(hook, c.hook) << c.name;
  }
}

TEST_F(UserFileRead, TheHooksErrorComesBeforeTheSizeAndStopsTheRead) {
  ASSERT_TRUE(platform::write_file(root() / "five", "abcde"));
  // The file is too large, yet the result is the hook's bare "hook" and not "too large: 5", so the
  // hook runs before the size check and its error has no context added.
  auto bytes = read_user_file(root() / "five", rules(true), [] { return Result<void>(fail("hook")); });
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().to_string(), "hook");
}

}  // namespace
}  // namespace vesk
