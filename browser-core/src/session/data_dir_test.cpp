/*
 * Tests the data-directory paths in a TempHome fixture, whose local_app_data() and data() give the
 * expected locations. The tests cover an unset variable, paths built without creating anything, a
 * trailing separator or empty value, session-id validation, repeated folder creation, and which
 * folder an error names when a file stands in the way.
 */
#include "session/data_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "session/constants.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using DataDir = testing::TempHome;

TEST_F(DataDir, UnsetVariableFailsEverywhere) {
  platform::set_env("LOCALAPPDATA", std::nullopt);
  const std::string message = "LOCALAPPDATA is not set; Windows local app data is required";
  EXPECT_EQ(data_dir().error().to_string(), message);
  EXPECT_EQ(session_file_path("abc").error().to_string(), message);
  EXPECT_EQ(native_messaging_manifest_path(kNativeHostName).error().to_string(), message);
  EXPECT_EQ(ensure_session_dirs().error().to_string(), message);
  // A failure must also leave the local app data folder empty.
  EXPECT_TRUE(fs::is_empty(local_app_data()));
}

TEST_F(DataDir, PathsUnderTheDataDirectory) {
  EXPECT_EQ(*data_dir(), data());
  EXPECT_EQ(*session_file_path("abc"), data() / "sessions" / "abc.json");
  EXPECT_EQ(*native_messaging_manifest_path(kNativeHostName),
            data() / "native-messaging" / "dev.vesk.browser_host.json");
  EXPECT_FALSE(fs::exists(data()));  // building paths creates nothing
}

TEST_F(DataDir, TrailingSeparatorAndEmptyValue) {
  // With a trailing separator, data_dir must still give exactly one separator before
  // "vesk-browser".
  const std::string with_sep = platform::path_to_utf8(local_app_data()) + static_cast<char>(fs::path::preferred_separator);
  platform::set_env("LOCALAPPDATA", with_sep);
  std::string text = platform::path_to_utf8(*data_dir());
  EXPECT_EQ(text, platform::path_to_utf8(local_app_data()) + static_cast<char>(fs::path::preferred_separator) +
                      "vesk-browser");

  platform::set_env("LOCALAPPDATA", "");
  // An empty value gives a relative path, not the unset-variable error.
  EXPECT_EQ(*data_dir(), fs::path("vesk-browser"));
}

TEST_F(DataDir, SessionIdMustBeAPlainFileName) {
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                          std::string("a\\b"), std::string("c:x"), std::string("..\\x"),
                          std::string("a\0b", 3)}) {
    auto p = session_file_path(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_NE(p.error().to_string().find("a session id must be a plain file name"), std::string::npos);
  }
  // "..." is allowed because only exactly "." and ".." are refused.
  for (std::string good : {"abc", "s", "a.b", "...", "0b9c2f7e-1d2a-4c3b-8e4f-5a6b7c8d9e0f"}) {
    EXPECT_TRUE(session_file_path(good)) << good;
  }
}

TEST_F(DataDir, EnsureSessionDirsIsRepeatable) {
  ASSERT_TRUE(ensure_session_dirs());
  ASSERT_TRUE(ensure_session_dirs());
  EXPECT_TRUE(fs::is_directory(data() / "sessions"));
  EXPECT_TRUE(fs::is_directory(data() / "native-messaging"));
}

TEST_F(DataDir, EnsureSessionDirsNamesTheFolderThatFailed) {
  fs::create_directories(data());
  // A regular file at the sessions path makes folder creation fail with an operating-system code.
  // Because of the order, native-messaging must not have been created.
  std::ofstream(data() / "sessions") << "in the way";
  auto r = ensure_session_dirs();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to create sessions directory");
  EXPECT_NE(r.error().os_code(), 0u);
  EXPECT_FALSE(fs::exists(data() / "native-messaging"));

  fs::remove(data() / "sessions");
  // With sessions cleared, the second folder fails instead, which shows that sessions is created
  // before it.
  std::ofstream(data() / "native-messaging") << "in the way";
  r = ensure_session_dirs();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to create native-messaging directory");
  EXPECT_TRUE(fs::is_directory(data() / "sessions"));
}

TEST(Clock, NowMsFollowsTheWallClock) {
  uint64_t before = platform::wall_clock_ms();
  uint64_t now = now_ms();
  EXPECT_GE(now, before);
  // Rules out 0, which now_ms returns for a clock before the epoch.
  EXPECT_GT(now, 1'600'000'000'000u);
}

}  // namespace
}  // namespace vesk
