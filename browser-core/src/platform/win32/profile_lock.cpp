// Firefox on Windows keeps "parent.lock" open without sharing while it runs on the profile, and
// has it deleted when it ends.

#include "platform/profile_lock.h"

#include <windows.h>

#include "platform/platform.h"

namespace vesk::platform {

Result<ProfileLock> read_profile_lock(const std::filesystem::path& profile_dir) {
  const std::filesystem::path path = profile_dir / L"parent.lock";
  // Read access, which a holder that shares nothing refuses (an open for attributes alone would
  // pass); sharing everything and no delete on close, so that the file is left as it is.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return ProfileLock{};
  }
  const DWORD code = GetLastError();
  if (code == ERROR_SHARING_VIOLATION) return ProfileLock{.held = true, .holder = std::nullopt};
  Error error = os_error(code);
  if (is_not_found(error)) return ProfileLock{};
  return fail(std::move(error));
}

}  // namespace vesk::platform
