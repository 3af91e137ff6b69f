#pragma once
// Internal to the Win32 backend: the user SID of a token, shared by current_user_sid and the
// pipe client's check of the server's user.

#include <windows.h>

#include <string>

#include "error/error.h"

namespace vesk::platform::detail {

/// The token's user SID as ConvertSidToStringSidW writes it, with the texts of current_user_sid.
Result<std::string> token_user_sid(HANDLE token);

}  // namespace vesk::platform::detail
