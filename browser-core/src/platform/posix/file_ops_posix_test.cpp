/*
 * POSIX-only tests in a temporary folder: modes of created files and folders, link resolution by
 * final_path, cleanup after a copy that fails part way, and an ownership check that judges a link
 * rather than its target.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

using FileOpsPosix = vesk::testing::TempFolder;

// Keeps the permission, setuid, setgid and sticky bits; a failed stat is recorded as a test
// failure and the zeroed struct then yields 0.
mode_t permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(FileOpsPosix, NewFilesAndFoldersAreTheOwnersOnlyExistingFoldersKeepTheirModes) {
  // Under umask 022 a mode left to the umask would come out 0755 or 0644, so 0700 and 0600 show
  // the code sets modes itself; the old mask is restored at the end.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(create_owner_only_dirs(dir_ / "new" / "inner"));
  EXPECT_EQ(permission_bits(dir_ / "new"), 0700u);
  EXPECT_EQ(permission_bits(dir_ / "new" / "inner"), 0700u);
  ASSERT_TRUE(write_new_owner_only_file(dir_ / "new" / "secret.json", "{}"));
  EXPECT_EQ(permission_bits(dir_ / "new" / "secret.json"), 0600u);

  ASSERT_TRUE(create_dirs(dir_ / "shared"));
  ASSERT_EQ(::chmod((dir_ / "shared").c_str(), 0755), 0);
  ASSERT_TRUE(create_owner_only_dirs(dir_ / "shared" / "sub"));
  // Only folders the call creates get 0700; the existing one keeps the 0755 it was given.
  EXPECT_EQ(permission_bits(dir_ / "shared"), 0755u);
  EXPECT_EQ(permission_bits(dir_ / "shared" / "sub"), 0700u);

  ASSERT_TRUE(write_file(dir_ / "shared" / "open.json", "old"));
  ASSERT_EQ(::chmod((dir_ / "shared" / "open.json").c_str(), 0644), 0);
  // A replaced file is a new one, the owner's alone like any other.
  ASSERT_TRUE(replace_file(dir_ / "shared" / "open.json", "new"));
  EXPECT_EQ(permission_bits(dir_ / "shared" / "open.json"), 0600u);
  EXPECT_EQ(read_file(dir_ / "shared" / "open.json").value(), "new");
  ::umask(old_mask);
}

}  // namespace
}  // namespace vesk::platform

namespace vesk::platform {
namespace {

TEST_F(FileOpsPosix, FinalPathFollowsLinks) {
  ASSERT_TRUE(create_dirs(dir_ / "real"));
  ASSERT_TRUE(write_file(dir_ / "real" / "s.json", "{}"));
  ASSERT_EQ(::symlink((dir_ / "real").c_str(), (dir_ / "link").c_str()), 0);
  // A relative target, resolved against the folder that holds the link.
  ASSERT_EQ(::symlink("s.json", (dir_ / "real" / "alias.json").c_str()), 0);
  auto through_links = final_path(dir_ / "link" / "alias.json");
  ASSERT_TRUE(through_links);
  EXPECT_TRUE(through_links->is_absolute());
  // Both sides go through final_path, so links in the temporary folder's own path do not matter.
  EXPECT_EQ(*through_links, final_path(dir_ / "real" / "s.json").value());
}

TEST_F(FileOpsPosix, CopyThatFailsPartWayLeavesNoDestination) {
  // A regular file that opens but cannot be read.
  const std::filesystem::path unreadable = "/proc/self/mem";
  if (!file_info(unreadable)) GTEST_SKIP() << "no /proc on this system";
  auto copied = copy_file_new(unreadable, dir_ / "copy");
  ASSERT_FALSE(copied);
  // kNoFollow would also count a link left at the name.
  EXPECT_FALSE(file_info(dir_ / "copy", Links::kNoFollow));
}

TEST_F(FileOpsPosix, AnotherUsersFileIsNotOwnedEvenBehindTheUsersLink) {
  const auto theirs = dir_ / "theirs";
  ASSERT_TRUE(write_file(theirs, "x"));
  constexpr uid_t kNobody = 65534;
  // Giving the file away needs privilege, and running as that user would make it one's own, so
  // either case skips.
  if (::geteuid() == kNobody || ::chown(theirs.c_str(), kNobody, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a file to another user here";
  }
  EXPECT_EQ(owned_by_current_user(theirs), false);
  ASSERT_EQ(::symlink(theirs.c_str(), (dir_ / "mine").c_str()), 0);
  // lstat reports the link, which the current user made, not the other user's target.
  EXPECT_EQ(owned_by_current_user(dir_ / "mine"), true);
}

}  // namespace
}  // namespace vesk::platform
