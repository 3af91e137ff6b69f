#pragma once
// Firefox's own lock of a managed profile's folder, as the launch and the close go by it: held
// for as long as a Firefox runs on the folder, whoever started it.

#include <cstdint>
#include <filesystem>

#include "platform/profile_lock.h"

namespace vesk {

/// The profile folder's lock (`platform::read_profile_lock`). A lock that cannot be read counts
/// as held, with no holder named: a profile whose lock cannot be read never gets a second
/// browser.
platform::ProfileLock firefox_profile_lock(const std::filesystem::path& profile_dir);

/// Waits until the folder's lock is free, at most until the monotonic clock reaches `until`;
/// the lock as it was last read.
platform::ProfileLock wait_for_free_profile(const std::filesystem::path& profile_dir,
                                            uint64_t until);

}  // namespace vesk
