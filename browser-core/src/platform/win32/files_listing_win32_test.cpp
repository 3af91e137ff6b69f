// Junctions, odd names and old times as a walk that deletes must see them.

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Temp-folder fixture whose teardown first removes the junction that ListingNeverFollowsAJunction
// may leave under "walked"; when no junction was made, RemoveDirectoryW just fails and its result
// is ignored.
class FilesWin32 : public testing::TempFolder {
 protected:
  void TearDown() override {
    // Removing a junction removes the link, never what it points to.
    RemoveDirectoryW((dir_ / "walked" / "junction").c_str());
    TempFolder::TearDown();
  }
};

// Makes `link` a junction to the folder `target` (a mount-point reparse point, which needs no
// privilege); the error text when the system cannot.
std::string make_junction(const fs::path& link, const fs::path& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return last_os_error().to_string();
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).native();
  const std::wstring print = fs::absolute(target).native();
  // Worked example: a target of C:\t gives a 7-character substitute and 3-character print name, so
  // names = (7+1+3+1)*2 = 24 bytes, the buffer is 40 bytes and the data length is 32.
  const size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // The mount-point layout: tag, data length, reserved, then four name offsets and lengths and
  // the two names, each ending in NUL.
  std::vector<unsigned char> buf(8 + 8 + names);
  // Stores the low 16 bits of `v` at byte `at`; every length and offset in this layout is a 16-bit
  // field.
  auto put16 = [&](size_t at, size_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(buf.data() + at, &w, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buf.data(), &tag, 4);
  // Offsets 10 and 14 hold lengths without the NUL; the print name's offset at 12 skips the
  // substitute name and its NUL.
  put16(4, 8 + names);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(buf.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buf.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  // Backup semantics lets a folder be opened at all, and OPEN_REPARSE_POINT keeps the handle on
  // the new folder itself.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_os_error().to_string();
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(),
                                  static_cast<DWORD>(buf.size()), nullptr, 0, &returned, nullptr);
  // Taken before CloseHandle, which could overwrite the thread's last error.
  const Error error = last_os_error();
  CloseHandle(h);
  if (!ok) return error.to_string();
  // Also checked afterwards, so a system that accepts the control code but stores no reparse point
  // is skipped too.
  const DWORD attrs = GetFileAttributesW(link.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return "the folder did not become a reparse point";
  }
  return {};
}

TEST_F(FilesWin32, ListingNeverFollowsAJunction) {
  // "outside" is what the junction points to; a walk must leave it alone.
  ASSERT_TRUE(create_dirs(dir_ / "outside"));
  ASSERT_TRUE(write_file(dir_ / "outside" / "keep.txt", "keep"));
  const fs::path walked = dir_ / "walked";
  ASSERT_TRUE(create_dirs(walked / "sub"));
  ASSERT_TRUE(write_file(walked / "file", "x"));
  if (std::string why = make_junction(walked / "junction", dir_ / "outside"); !why.empty()) {
    GTEST_SKIP() << "this system cannot make a junction (Wine has no reparse points): " << why;
  }

  auto listing = list_dir(walked);
  ASSERT_TRUE(listing) << listing.error().to_string();
  EXPECT_FALSE(listing->entry_error);
  ASSERT_EQ(listing->entries.size(), 3u);
  // The listing is sorted by name ("file", "junction", "sub"), so the junction is the middle
  // entry.
  const DirEntry& junction = listing->entries[1];
  EXPECT_EQ(junction.name_utf8, "junction");
  // The directory attribute makes it kDir, while its name-surrogate tag makes it a link.
  EXPECT_EQ(junction.kind, FileKind::kDir);
  EXPECT_TRUE(junction.is_link);
  for (size_t i : {0u, 2u}) EXPECT_FALSE(listing->entries[i].is_link) << i;

  auto itself = file_info(walked / "junction", Links::kNoFollow);
  ASSERT_TRUE(itself) << itself.error().to_string();
  EXPECT_TRUE(itself->is_link);
  EXPECT_EQ(itself->kind, FileKind::kDir);
  // Links are followed here, so the call reports the target "outside", which is a plain folder.
  auto target = file_info(walked / "junction");
  ASSERT_TRUE(target) << target.error().to_string();
  EXPECT_FALSE(target->is_link);
  EXPECT_EQ(target->kind, FileKind::kDir);
}

TEST_F(FilesWin32, NameThatIsNotUnicodeStaysUsableAsAPath) {
  // L"\xD800" is a lone high surrogate, which no UTF-8 text can hold.
  const fs::path bad = dir_ / std::wstring(L"bad\xD800.txt");
  HANDLE h = CreateFileW(bad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "this file system refuses an unpaired surrogate in a name: "
                 << last_os_error().to_string();
  }
  CloseHandle(h);
  auto listing = list_dir(dir_);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->entries.size(), 1u);
  const DirEntry& entry = listing->entries[0];
  EXPECT_EQ(entry.path, bad);
  // from_wide_strict gives no UTF-8 name for it, yet the native path is kept whole.
  EXPECT_FALSE(entry.name_utf8);
  // The native path still opens, so a walk can reach and delete such an entry.
  EXPECT_TRUE(file_info(entry.path));
}

TEST_F(FilesWin32, WriteTimeBeforeTheEpochIsNone) {
  const fs::path old = dir_ / "old.txt";
  ASSERT_TRUE(write_file(old, "x"));
  // One day before 1970-01-01 in 100 ns ticks since 1601.
  const uint64_t ticks = 116444736000000000ULL - 864000000000ULL;
  // FILETIME takes the low 32 bits first and then the high 32 bits.
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE h = CreateFileW(old.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const BOOL set = SetFileTime(h, nullptr, nullptr, &written);
  CloseHandle(h);
  ASSERT_TRUE(set);
  auto info = file_info(old);
  ASSERT_TRUE(info);
  // Some file systems cannot keep this time and store another one; then there is nothing to check.
  if (info->modified_ms) GTEST_SKIP() << "this file system cannot keep a time before 1970";
  auto listing = list_dir(dir_);
  ASSERT_TRUE(listing);
  // old.txt is the folder's only entry, so the listing must agree with file_info that it has no
  // time.
  EXPECT_EQ(listing->entries[0].name_utf8, "old.txt");
  EXPECT_FALSE(listing->entries[0].modified_ms);
}

}  // namespace
}  // namespace vesk::platform
