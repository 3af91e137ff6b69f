#pragma once
// The per-user data directory, the paths of the session files and the native-messaging manifest,
// and the wall clock that every timestamp uses.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// `%LOCALAPPDATA%\vesk-browser`, read afresh on every call; creates nothing. Fails with
/// "LOCALAPPDATA is not set; Windows local app data is required" when the variable is unset.
Result<std::filesystem::path> data_dir();

/// `<data dir>\sessions`.
Result<std::filesystem::path> sessions_dir();

/// `<data dir>\sessions\<session_id>.json`. An id that is not a plain file name (empty, ".", "..",
/// or holding "/", "\", ":" or NUL) is refused.
Result<std::filesystem::path> session_file_path(std::string_view session_id);

/// `<data dir>\native-messaging\<host_name>.json`; creates nothing.
Result<std::filesystem::path> native_messaging_manifest_path(std::string_view host_name);

/// Creates `<data dir>\sessions` and then `<data dir>\native-messaging` with their parents.
/// Errors: "failed to create sessions directory" / "failed to create native-messaging directory"
/// over the operating-system error.
Result<void> ensure_session_dirs();

/// Wall clock in ms since the Unix epoch; 0 before the epoch.
uint64_t now_ms();

/// Whether `id` can serve as a file name: not empty, not "." or "..", no "/", "\", ":" or NUL.
bool is_plain_file_name(std::string_view id);

}  // namespace vesk
