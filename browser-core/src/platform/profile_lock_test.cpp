#include "platform/profile_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/native_path_syntax.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/child_program.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;
using ProfileLockTest = testing::TempFolder;

bool windows() { return native_path_syntax() == PathSyntax::kWindows; }

// The child program holding the folder's lock as Firefox does, once it says so.
Process hold(const fs::path& profile) {
  ProcessOptions o;
  o.program = testing::child_program();
  o.args = {"profile-lock", path_to_utf8(profile), "120000"};
  o.std_in = o.std_err = Stdio::null();
  o.std_out = Stdio::pipe();
  auto child = start_process(o);
  EXPECT_TRUE(child) << child.error().to_string();
  if (!child) return Process();
  EXPECT_EQ(testing::read_stdout_line(*child), "held\n");
  return std::move(*child);
}

TEST_F(ProfileLockTest, HeldWhileAProcessHoldsItAndFreeBeforeAndAfter) {
  const fs::path profile = dir_ / "profile";
  // No folder, and a folder that no Firefox has run on.
  for (bool made : {false, true}) {
    if (made) {
      ASSERT_TRUE(create_dirs(profile));
    }
    auto lock = read_profile_lock(profile);
    ASSERT_TRUE(lock) << lock.error().to_string();
    EXPECT_FALSE(lock->held);
  }

  Process holder = hold(profile);
  // Read twice: reading it must leave it held.
  for (int i = 0; i < 2; ++i) {
    auto lock = read_profile_lock(profile);
    ASSERT_TRUE(lock) << lock.error().to_string();
    EXPECT_TRUE(lock->held);
    if (windows()) {
      EXPECT_EQ(lock->holder, std::nullopt);
    } else {
      EXPECT_EQ(lock->holder, holder.pid());
    }
  }

  // Ended as a crash ends it: the system lets go (POSIX leaves the file behind).
  ASSERT_TRUE(holder.terminate());
  ASSERT_TRUE(holder.wait(30'000).value());
  auto after = read_profile_lock(profile);
  ASSERT_TRUE(after) << after.error().to_string();
  EXPECT_FALSE(after->held);
  EXPECT_EQ(after->holder, std::nullopt);
  // The next Firefox gets it again.
  Process next = hold(profile);
  EXPECT_TRUE(read_profile_lock(profile).value().held);
  ASSERT_TRUE(next.terminate());
  (void)next.wait(30'000);
}

TEST_F(ProfileLockTest, ALockThatCannotBeReadIsAnError) {
  // Neither a missing file nor a free one: a link that loops (POSIX), a folder in the file's
  // place (Windows, where opening a folder as a file is refused).
  if (windows()) {
    ASSERT_TRUE(create_dirs(dir_ / "parent.lock"));
  } else {
    fs::create_symlink(".parentlock", dir_ / ".parentlock");
  }
  EXPECT_FALSE(read_profile_lock(dir_));
}

}  // namespace
}  // namespace vesk::platform
