#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"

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

TEST(Win32Files, LinksAreRefusedWhenAsked) {
  const fs::path dir = fs::temp_directory_path() / ("vesk-win32-files-" +
                                                    std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  ASSERT_TRUE(write_file(dir / "real.json", "{}"));
  const fs::path link = dir / "link.json";
  if (!CreateSymbolicLinkW(link.c_str(), (dir / "real.json").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    const DWORD err = GetLastError();
    fs::remove_all(dir);
    GTEST_SKIP() << "this system makes no symbolic links here: " << os_error(err).to_string();
  }
  auto followed = read_file(link);
  if (!followed) {
    fs::remove_all(dir);
    // Wine makes the link but resolves neither it nor, opened as a reparse point, the link itself.
    GTEST_SKIP() << "this system's symbolic links do not resolve: " << followed.error().to_string();
  }
  EXPECT_EQ(*followed, "{}");
  auto refused = read_file(link, {.follow_links = false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().os_code(), kCantResolveName);
  EXPECT_EQ(read_file(dir / "real.json", {.follow_links = false}).value_or("?"), "{}");
  // Files written or appended in place never go through a link either.
  EXPECT_EQ(append_file(link, "x").error().os_code(), kCantResolveName);
  EXPECT_EQ(write_file(link, "x").error().os_code(), kCantResolveName);
  EXPECT_EQ(read_file(dir / "real.json").value_or("?"), "{}");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A reader holding the target for a moment delays a replacement without failing it; one that
// keeps holding it gets the system's refusal, not a hang.
TEST(Win32Files, ReplacingAFileAReaderHoldsWaitsForTheReader) {
  const fs::path dir = fs::temp_directory_path() / ("vesk-win32-replace-" +
                                                    std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  const fs::path target = dir / "s.json", temp = dir / "s.json.tmp";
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
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vesk::platform
