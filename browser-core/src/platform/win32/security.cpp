/*
 * Reads SIDs from this process's token and decides file ownership and folder access for the Win32
 * backend. token_information fetches one token class in two calls. read_process_token opens the
 * process token, runs a reader such as token_user_sid or token_owner_sid on it, and closes the
 * token afterwards. sid_text renders the result as text, and restrict_folder_to_user hands its
 * access-list change to the system's icacls.
 */
#include <windows.h>
#include <sddl.h>

#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/security_util.h"
#include "platform/win32/wide.h"

namespace vesk::platform {
namespace detail {

namespace {

// The token's information of class `kind` (named `name` in errors), in a buffer of its size.
Result<std::vector<unsigned char>> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind,
                                                     const char* name) {
  DWORD size = 0;
  // This call fails by design and only reports the needed size; a size of zero means it reported
  // nothing.
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return fail(std::string("GetTokenInformation did not report ") + name + " size");
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, kind, buf.data(), size, &size)) {
    return fail(last_error_with("GetTokenInformation failed"));
  }
  return buf;
}

// `read` of this process's token.
template <class Read>
Result<std::string> read_process_token(Read read) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return fail(last_error_with("OpenProcessToken failed"));
  }
  if (token == nullptr) return fail(last_error_with("invalid Windows handle"));
  OwnedHandle owned(token);
  return read(token);
}

Result<std::string> token_owner_sid(HANDLE token) {
  auto buf = token_information(token, TokenOwner, "TokenOwner");
  if (!buf) return fail(std::move(buf.error()));
  return sid_text(reinterpret_cast<TOKEN_OWNER*>(buf->data())->Owner);
}

}  // namespace

Result<std::string> token_user_sid(HANDLE token) {
  auto buf = token_information(token, TokenUser, "TokenUser");
  if (!buf) return fail(std::move(buf.error()));
  return sid_text(reinterpret_cast<TOKEN_USER*>(buf->data())->User.Sid);
}

Result<std::string> current_default_owner_sid() { return read_process_token(token_owner_sid); }

bool counts_as_users(const OwnerFacts& file, std::string_view user_sid,
                     std::string_view default_owner_sid) {
  // Without persistent ACLs the owner is never consulted: a regular file counts and a folder does
  // not. With them, a file owned by Administrators also counts when that group is the token's
  // default owner, as for an elevated token.
  if (!file.persistent_acls) return file.regular_file;
  return file.owner_sid == user_sid || file.owner_sid == default_owner_sid;
}

Result<std::string> sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) {
    return fail(last_error_with("ConvertSidToStringSidW failed"));
  }
  std::string out = from_wide_lossy(text);
  // The text was allocated by the system and is released with LocalFree.
  LocalFree(text);
  return out;
}

}  // namespace detail

Result<std::string> current_user_sid() { return detail::read_process_token(detail::token_user_sid); }

Result<void> restrict_folder_to_user(const std::filesystem::path& dir, std::string_view user_sid) {
  // icacls is looked up in the system directory, not by a search. The "*" before each trustee
  // below makes icacls read the name as a SID.
  auto icacls = detail::system_program(L"icacls.exe");
  if (!icacls) return fail(std::move(icacls.error()));
  // Inheritance removed; full control, inherited by files and folders below, for the user,
  // LocalSystem and the Administrators, replacing what they were granted before.
  auto code = run_quietly(*icacls, {path_to_utf8(dir), "/inheritance:r", "/grant:r",
                                    "*" + std::string(user_sid) + ":(OI)(CI)F",
                                    "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F"});
  if (!code) return fail(std::move(code.error()));
  if (*code != 0) return fail("icacls exited with code " + std::to_string(*code));
  return {};
}

}  // namespace vesk::platform
