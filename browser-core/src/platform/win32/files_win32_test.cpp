#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

TEST(Win32Files, DevicesAreNotReadAsFiles) {
  for (const char* device : {"NUL", "\\\\.\\NUL"}) {
    auto r = read_file(device);
    ASSERT_FALSE(r) << device;
    EXPECT_EQ(r.error().to_string(), "The file cannot be accessed by the system. (os error 1920)");
  }
}

using Win32FilesInFolder = vesk::testing::TempFolder;

TEST_F(Win32FilesInFolder, LinksAreRefusedWhenAsked) {
  ASSERT_TRUE(write_file(dir_ / "real.json", "{}"));
  const fs::path link = dir_ / "link.json";
  if (!CreateSymbolicLinkW(link.c_str(), (dir_ / "real.json").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    const DWORD err = GetLastError();
    GTEST_SKIP() << "this system makes no symbolic links here: " << os_error(err).to_string();
  }
  auto followed = read_file(link);
  if (!followed) {
    // Wine makes the link but resolves neither it nor, opened as a reparse point, the link itself.
    GTEST_SKIP() << "this system's symbolic links do not resolve: " << followed.error().to_string();
  }
  EXPECT_EQ(*followed, "{}");
  auto refused = read_file(link, {.follow_links = false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().os_code(), kCantResolveName);
  EXPECT_EQ(read_file(dir_ / "real.json", {.follow_links = false}).value_or("?"), "{}");
  // Files written or appended in place never go through a link either.
  EXPECT_EQ(append_file(link, "x").error().os_code(), kCantResolveName);
  EXPECT_EQ(write_file(link, "x").error().os_code(), kCantResolveName);
  EXPECT_EQ(read_file(dir_ / "real.json").value_or("?"), "{}");
}

// A reader holding the target for a moment delays a replacement without failing it; one that
// keeps holding it gets the system's refusal, not a hang.
TEST_F(Win32FilesInFolder, ReplacingAFileAReaderHoldsWaitsForTheReader) {
  const fs::path target = dir_ / "s.json", temp = dir_ / "s.json.tmp";
  ASSERT_TRUE(write_file(target, "old"));
  const auto hold = [&] {
    return CreateFileW(target.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  HANDLE reader = hold();
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread release([reader] {
    Sleep(60);
    CloseHandle(reader);
  });
  ASSERT_TRUE(write_file(temp, "new"));
  auto replaced = rename_replace(temp, target);
  release.join();
  ASSERT_TRUE(replaced) << replaced.error().to_string();
  EXPECT_EQ(read_file(target).value_or("?"), "new");

  reader = hold();
  ASSERT_TRUE(write_file(temp, "newer"));
  auto held = rename_replace(temp, target);
  CloseHandle(reader);
  // A system with POSIX renames replaces it at once; the others refuse after their wait.
  if (!held) {
    EXPECT_EQ(held.error().os_code(), 5) << held.error().to_string();
  }
}

}  // namespace
}  // namespace vesk::platform
