#pragma once
// Internal to the Win32 backend: the text that the console writer shows.

#include <windows.h>

#include <string>
#include <string_view>

namespace vesk::platform::detail {

/// The whole UTF-8 characters to show on the console of the standard stream `which`
/// (STD_OUTPUT_HANDLE or STD_ERROR_HANDLE): what that stream held back from its last write, then
/// `bytes`, less a character split at the end, which is held back for the stream's next write.
/// The caller serialises the calls.
std::string console_text(DWORD which, std::string_view bytes);

}  // namespace vesk::platform::detail
