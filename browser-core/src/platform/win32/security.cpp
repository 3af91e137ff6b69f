#include <windows.h>
#include <sddl.h>

#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/security_util.h"
#include "platform/win32/wide.h"

namespace vesk::platform {
namespace detail {

Result<std::string> token_user_sid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return fail("GetTokenInformation did not report TokenUser size");
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    return fail(last_error_with("GetTokenInformation failed"));
  }
  return sid_text(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
}

Result<std::string> sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) {
    return fail(last_error_with("ConvertSidToStringSidW failed"));
  }
  std::string out = from_wide_lossy(text);
  LocalFree(text);
  return out;
}

}  // namespace detail

Result<std::string> current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return fail(detail::last_error_with("OpenProcessToken failed"));
  }
  if (token == nullptr) return fail(detail::last_error_with("invalid Windows handle"));
  detail::OwnedHandle owned(token);
  return detail::token_user_sid(token);
}

Result<void> restrict_folder_to_user(const std::filesystem::path& dir, std::string_view user_sid) {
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
