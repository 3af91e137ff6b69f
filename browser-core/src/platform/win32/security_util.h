#pragma once
// Internal to the Win32 backend: SIDs as text, and the user SID of a token, shared by
// current_user_sid, the pipe client's check of the server's user and the file owner test.

#include <windows.h>

#include <string>

#include "error/error.h"

namespace vesk::platform::detail {

/// The SID as ConvertSidToStringSidW writes it ("S-1-5-21-...").
Result<std::string> sid_text(PSID sid);

/// The token's user SID as ConvertSidToStringSidW writes it, with the texts of current_user_sid.
Result<std::string> token_user_sid(HANDLE token);

}  // namespace vesk::platform::detail
