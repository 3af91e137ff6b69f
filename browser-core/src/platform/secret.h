#pragma once
// Protecting small secrets at rest so that only the current user can read them back.

#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk::platform {

/// Seals the bytes for the current user. Windows: DPAPI (CryptProtectData, current user). POSIX
/// stand-in: AES-256-GCM under a random per-user key in `$HOME/.vesk-browser-secret/key`, made
/// on first use (folder 0700, file 0600) and refused when other users could read it.
Result<std::string> protect_secret(std::string_view plain);

/// Opens bytes sealed by `protect_secret`; bytes that were changed, cut short or sealed for
/// another user (or key) are an error.
Result<std::string> unprotect_secret(std::string_view sealed);

}  // namespace vesk::platform
