/*
 * Checks that when write_startup_prefs fails part-way under a POSIX file-size limit, it returns a
 * "failed to write" error and leaves the profile's user.js with its old bytes and nothing else
 * beside it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "startup_prefs/startup_prefs.h"
#include "support/file_size_limit_posix.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using StartupPrefsPosix = testing::TempHome;

TEST_F(StartupPrefsPosix, AWriteThatFailsPartWayKeepsTheUsersOwnPrefs) {
  const std::filesystem::path profile = data() / "firefox-profiles" / "Default";
  ASSERT_TRUE(platform::create_dirs(profile));
  // The 2000 slashes make the user's file big enough that the 100 bytes of slack in the limit
  // cannot also hold the block, which is far longer than 100 bytes.
  const std::string mine = "user_pref(\"mine\", 1);\n" + std::string(2000, '/') + "\n";
  ASSERT_TRUE(platform::write_file(profile / "user.js", mine));
  Result<void> written;
  {
    // Room for the old file, not for it with the block added.
    testing::FileSizeLimit limit(mine.size() + 100);
    ASSERT_TRUE(limit.set());
    // The limit object lives only in this inner scope, so the reads and checks below run after it
    // is gone.
    written = write_startup_prefs(profile, data() / "downloads" / "Default", false, false);
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().to_string(),
            "failed to write " + platform::path_to_utf8(profile / "user.js") +
                ": The file size exceeds the limit allowed and cannot be saved. (os error 223)");
  EXPECT_EQ(platform::read_file(profile / "user.js").value(), mine);
  // A single entry means the failed write left no second file in the profile folder.
  EXPECT_EQ(platform::list_dir(profile).value().entries.size(), 1u);
}

}  // namespace
}  // namespace vesk
