#pragma once
// Firefox's own lock of a profile folder, which Firefox holds for as long as it runs on the
// folder: read here, never taken or changed.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "error/error.h"

namespace vesk::platform {

/// What a profile folder's lock says.
struct ProfileLock {
  bool held = false;
  /// The holder's process id, where the system names it (POSIX); never on Windows.
  std::optional<uint32_t> holder;
};

/// Reads the lock of the Firefox profile folder `profile_dir`. POSIX: a record lock (fcntl) on
/// ".parentlock" in the folder, whose holder F_GETLK names. Windows: "parent.lock" in the folder,
/// which Firefox keeps open without sharing and deletes when it ends: held while an open of it
/// is a sharing violation; it is opened sharing everything and closed at once. A lock file (or
/// folder) that is not there is free. Errors: the OS error of any other failure to open or read
/// the lock.
Result<ProfileLock> read_profile_lock(const std::filesystem::path& profile_dir);

}  // namespace vesk::platform
