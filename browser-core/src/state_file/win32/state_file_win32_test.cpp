#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_home.h"
#include "state_file/state_file_io.h"

namespace vesk {
namespace {

using StateFileWin32 = testing::TempHome;

// A file that another process holds without sharing cannot be read, but its size can be known:
// one reported as too large is refused for its size, so it was never read.
TEST_F(StateFileWin32, TooLargeFileIsRefusedBeforeItIsRead) {
  const std::filesystem::path path = local_app_data() / "locked.json";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = static_cast<LONGLONG>(MAX_STATE_FILE_BYTES) + 1;
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));

  auto over = open_state_file(path, "locked.json");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(),
            "invalid_args: state file is too large (52428801 bytes); maximum supported size is "
            "52428800 bytes");

  size.QuadPart = 10;
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  auto locked = open_state_file(path, "locked.json");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().os_code(), platform::kSharingViolation) << locked.error().to_string();
  CloseHandle(h);
}

}  // namespace
}  // namespace vesk
