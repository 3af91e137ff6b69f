/*
 * Gets and sets environment variables through the wide Win32 calls, with names and values
 * converted from UTF-8.
 */
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace vesk::platform {

std::optional<EnvValue> get_env(std::string_view name) {
  std::wstring wname = detail::to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // Cleared first, so a set but empty variable (0 with no error) is told apart from
    // ERROR_ENVVAR_NOT_FOUND.
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      value.clear();
      break;
    }
    // A count below the buffer size is the copied length without the NUL; otherwise it is the size
    // needed and the loop asks again.
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n includes the terminating NUL here
  }
  EnvValue out;
  out.utf8 = detail::from_wide_strict(value);
  out.raw = std::filesystem::path(std::move(value));
  return out;
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
  std::wstring wname = detail::to_wide(name);
  if (value) {
    SetEnvironmentVariableW(wname.c_str(), detail::to_wide(*value).c_str());
  } else {
    SetEnvironmentVariableW(wname.c_str(), nullptr);
  }
}

}  // namespace vesk::platform
