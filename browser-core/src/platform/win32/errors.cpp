#include <windows.h>

#include <string>

#include "platform/os_error_text.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace vesk::platform {
namespace {

std::string system_text(uint32_t code) {
  wchar_t* buf = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0) {
    n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  std::string text;
  if (n != 0 && buf) text = detail::from_wide_lossy(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

Error os_error(uint32_t code) {
  // Callers match the Windows texts of the numbers they tell apart; Wine's message table words
  // them differently, so those come from our own copy of the Windows texts.
  const char* known = detail::known_os_error_text(code);
  std::string text = known ? known : system_text(code);
  if (text.empty()) text = "Unknown error";
  return Error(text + " (os error " + std::to_string(code) + ")", code);
}

Error last_os_error() { return os_error(GetLastError()); }

}  // namespace vesk::platform
