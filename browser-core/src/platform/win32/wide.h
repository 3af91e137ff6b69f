#pragma once
// Internal helpers of the Win32 backend: UTF-8 <-> UTF-16 conversions and an owned HANDLE.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk::platform::detail {

/// UTF-16 of UTF-8 text (an invalid byte becomes U+FFFD).
std::wstring to_wide(std::string_view utf8);
/// UTF-8 of UTF-16 text; nullopt when it holds an unpaired surrogate.
std::optional<std::string> from_wide_strict(std::wstring_view wide);
/// UTF-8 of UTF-16 text, an unpaired surrogate shown as U+FFFD.
std::string from_wide_lossy(std::wstring_view wide);
/// A FILETIME as ms since the Unix epoch; nullopt for a time before it.
std::optional<uint64_t> filetime_to_unix_ms(const FILETIME& time);
/// os_error(GetLastError()) under an outer context message.
Error last_error_with(std::string context);
/// `<system folder>\<name>` (GetSystemDirectoryW, "C:\Windows\System32"): a program of the
/// system's own that must not be searched for, so a file planted in the working folder or on
/// the search path is never run in its place.
Result<std::wstring> system_program(std::wstring_view name);

/// Closes the handle when it goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& o) noexcept : h_(o.release()) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace vesk::platform::detail
