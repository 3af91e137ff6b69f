#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/security_util.h"
#include "platform/win32/wide.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

using FileOpsWin32 = vesk::testing::TempFolder;

// The DACL of a file or folder as SDDL text ("D:P(A;;FA;;;SY)..."), or "" when none is set.
std::string dacl_text(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return "<unreadable>";
  }
  wchar_t* text = nullptr;
  std::string out;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text, nullptr)) {
    out = detail::from_wide_lossy(text);
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

// Windows keeps the descriptor as given; Wine shows one made from the Unix mode that it chose for
// the descriptor. Either way the user has full access and nobody else but SYSTEM and the
// Administrators has any.
void expect_owner_only(const std::filesystem::path& path, std::string_view ace_flags) {
  const std::string dacl = dacl_text(path);
  const std::string sid = current_user_sid().value();
  EXPECT_EQ(dacl.rfind("D:", 0), 0u) << dacl;
  EXPECT_NE(dacl.find("(A;" + std::string(ace_flags) + ";FA;;;" + sid + ")"), std::string::npos) << dacl;
  size_t aces = 0;
  for (size_t at = dacl.find('('); at != std::string::npos; at = dacl.find('(', at + 1)) {
    const std::string ace = dacl.substr(at, dacl.find(')', at) - at + 1);
    const bool allowed_party = ace.ends_with(";" + sid + ")") || ace.ends_with(";SY)") ||
                               ace.ends_with(";BA)");
    EXPECT_TRUE(allowed_party) << ace << " in " << dacl;
    ++aces;
  }
  EXPECT_GE(aces, 1u);
}

TEST_F(FileOpsWin32, NewFilesAndFoldersGetTheProtectedOwnerDacl) {
  ASSERT_TRUE(create_owner_only_dirs(dir_ / "new" / "inner"));
  expect_owner_only(dir_ / "new", "OICI");
  expect_owner_only(dir_ / "new" / "inner", "OICI");

  ASSERT_TRUE(write_new_owner_only_file(dir_ / "secret.json", "{}"));
  expect_owner_only(dir_ / "secret.json", "");

  // A replaced file is a new one: its old, inherited descriptor goes with it.
  ASSERT_TRUE(write_file(dir_ / "open.json", "old"));
  ASSERT_TRUE(replace_file(dir_ / "open.json", "new"));
  expect_owner_only(dir_ / "open.json", "");
  EXPECT_EQ(read_file(dir_ / "open.json").value(), "new");
}

TEST_F(FileOpsWin32, FinalPathIsTheExtendedLengthForm) {
  ASSERT_TRUE(write_file(dir_ / "File.txt", ""));
  auto p = final_path(dir_ / "File.txt");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(p->native().substr(0, 4), L"\\\\?\\") << path_to_utf8(*p);
}

TEST_F(FileOpsWin32, CopyThatFailsPartWayLeavesNoDestination) {
  // A lock on the second half of the source makes the copy fail after its first reads.
  const auto source = dir_ / "locked.bin";
  ASSERT_TRUE(write_file(source, std::string(256 * 1024, 'x')));
  detail::OwnedHandle holder(CreateFileW(source.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.valid());
  OVERLAPPED at{};
  at.Offset = 128 * 1024;
  ASSERT_TRUE(LockFileEx(holder.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         128 * 1024, 0, &at));
  auto copied = copy_file_new(source, dir_ / "copy");
  UnlockFileEx(holder.get(), 0, 128 * 1024, 0, &at);
  if (copied) GTEST_SKIP() << "reads through other handles ignore byte-range locks here (Wine)";
  EXPECT_EQ(copied.error().os_code(), 33u);  // ERROR_LOCK_VIOLATION
  EXPECT_FALSE(file_info(dir_ / "copy", Links::kNoFollow));
}

TEST_F(FileOpsWin32, CopyKeepsTheMarkOfTheWeb) {
  const auto source = dir_ / "setup.exe";
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  ASSERT_TRUE(write_file(source, "MZ"));
  std::filesystem::path stream = source;
  stream += ":Zone.Identifier";
  // Wine keeps no alternate data streams: the name is refused, or made a file of its own.
  if (!write_file(stream, zone) || list_dir(dir_)->entries.size() != 1) {
    GTEST_SKIP() << "no alternate data streams here";
  }
  auto copied = copy_file_new(source, dir_ / "copy.exe");
  ASSERT_TRUE(copied) << copied.error().to_string();
  EXPECT_EQ(*copied, 2u);  // the file's own bytes, not its streams'
  std::filesystem::path copied_stream = dir_ / "copy.exe";
  copied_stream += ":Zone.Identifier";
  EXPECT_EQ(read_file(copied_stream).value_or("<missing>"), zone);
}

// The owner SID of a file or folder as SDDL text, or "" when it cannot be read.
std::string owner_text(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PSID owner = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return "";
  }
  wchar_t* text = nullptr;
  std::string out;
  if (ConvertSidToStringSidW(owner, &text)) {
    out = detail::from_wide_lossy(text);
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

// Makes `sid` the file's owner where the system lets this process do that; false otherwise.
bool set_owner(const std::filesystem::path& file, const std::string& sid) {
  PSID owner = nullptr;
  if (!ConvertStringSidToSidW(detail::to_wide(sid).c_str(), &owner)) return false;
  SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr);
  LocalFree(owner);
  return owner_text(file) == sid;
}

// Makes someone else the file's owner where that can be done: an administrator may hand it to
// the Administrators group, unless that is the owner of what this process creates; Wine ignores
// that but shows the Unix owner, which the Unix chown changes when the tests run as root.
bool hand_to_another_owner(const std::filesystem::path& file) {
  const std::string user = current_user_sid().value();
  const std::string administrators = "S-1-5-32-544";
  if (administrators != detail::current_default_owner_sid().value() &&
      set_owner(file, administrators)) {
    return true;
  }
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return false;
  char* name = unix_name(file.c_str());
  if (!name) return false;
  ProcessOptions chown;
  chown.program = "Z:\\usr\\bin\\chown";
  chown.args = {"65534", name};
  HeapFree(GetProcessHeap(), 0, name);
  if (auto child = start_process(chown)) (void)child->wait(10'000);
  return owner_text(file) != user;
}

TEST_F(FileOpsWin32, AFileOwnedBySomeoneElseIsNotTheUsers) {
  const auto file = dir_ / "theirs.bin";
  ASSERT_TRUE(write_file(file, "x"));
  if (!hand_to_another_owner(file)) GTEST_SKIP() << "cannot hand a file to another owner here";
  EXPECT_EQ(owned_by_current_user(file), false);
}

TEST_F(FileOpsWin32, AFileOwnedByTheTokensDefaultOwnerIsTheUsers) {
  // What an elevated browser writes belongs to the Administrators group, its token's default
  // owner; for any other process the default owner is the user.
  const auto owner = detail::current_default_owner_sid();
  ASSERT_TRUE(owner) << owner.error().to_string();
  EXPECT_TRUE(owner->starts_with("S-1-")) << *owner;
  const auto file = dir_ / "elevated.bin";
  ASSERT_TRUE(write_file(file, "x"));
  if (!set_owner(file, *owner)) GTEST_SKIP() << "cannot make " << *owner << " the owner here";
  EXPECT_EQ(owned_by_current_user(file), true);
}

TEST(FileOwnerDecision, OwnerOrTheVolumesLackOfOwnersDecides) {
  const std::string user = "S-1-5-21-1-2-3-1001";
  const std::string admins = "S-1-5-32-544";
  const struct {
    const char* name;
    detail::OwnerFacts file;
    std::string default_owner;
    bool counts;
  } cases[] = {
      {"the user's", {true, true, user}, user, true},
      {"the user's folder", {true, false, user}, user, true},
      {"the default owner's, elevated", {true, true, admins}, admins, true},
      {"the Administrators', not elevated", {true, true, admins}, user, false},
      {"another user's", {true, true, "S-1-5-21-1-2-3-1002"}, admins, false},
      {"SYSTEM's", {true, true, "S-1-5-18"}, user, false},
      {"no owner read", {true, true, ""}, user, false},
      {"a file where nothing is owned", {false, true, ""}, user, true},
      {"a folder or link where nothing is owned", {false, false, ""}, user, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::counts_as_users(c.file, user, c.default_owner), c.counts) << c.name;
  }
}

TEST_F(FileOpsWin32, CheckReadableFailsWhileAnotherHandleDeniesReading) {
  const auto file = dir_ / "held.bin";
  ASSERT_TRUE(write_file(file, "x"));
  detail::OwnedHandle holder(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.valid());
  EXPECT_EQ(check_readable(file).error().os_code(), kSharingViolation);
  holder.reset();
  EXPECT_TRUE(check_readable(file));
}

}  // namespace
}  // namespace vesk::platform
