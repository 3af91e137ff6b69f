/*
 * Converts between UTF-8 and UTF-16 for Win32 calls, and holds small shared helpers: FILETIME to
 * Unix milliseconds, OS errors with context, and paths of system programs. Each conversion first
 * measures the output and then fills a buffer of that size.
 */
#include "platform/win32/wide.h"

#include "platform/platform.h"

namespace vesk::platform::detail {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

namespace {
// With WC_ERR_INVALID_CHARS an unpaired surrogate makes the call fail, which comes back as
// nullopt; without that flag such units become replacement characters.
std::optional<std::string> convert(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), nullptr,
                              0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}
}  // namespace

std::optional<std::string> from_wide_strict(std::wstring_view wide) {
  return convert(wide, WC_ERR_INVALID_CHARS);
}

std::string from_wide_lossy(std::wstring_view wide) { return convert(wide, 0).value_or(""); }

std::optional<uint64_t> filetime_to_unix_ms(const FILETIME& time) {
  // 100-ns intervals between 1601-01-01 and 1970-01-01.
  constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Times before 1970 give nullopt; kUnixEpochTicks + 25000 ticks gives 2 ms, with the remainder
  // truncated.
  if (ticks < kUnixEpochTicks) return std::nullopt;
  return (ticks - kUnixEpochTicks) / 10000;
}

Error last_error_with(std::string context) {
  return last_os_error().context(std::move(context));
}

Result<std::wstring> system_program(std::wstring_view name) {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small the call returns the size it needs, so the loop grows the
    // buffer and asks again.
    UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (n == 0) return fail(last_os_error());
    if (n < dir.size()) {
      dir.resize(n);
      break;
    }
    dir.resize(n);  // n counts the terminating NUL here
  }
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return dir + std::wstring(name);
}

}  // namespace vesk::platform::detail
