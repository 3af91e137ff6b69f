#include "launch/firefox_profile_lock.h"

#include <algorithm>

#include "platform/platform.h"

namespace vesk {
namespace {

// How often a wait reads the lock again: the system has no way to wait for another's lock to go
// without taking it.
constexpr uint64_t kLockPollMs = 20;

}  // namespace

platform::ProfileLock firefox_profile_lock(const std::filesystem::path& profile_dir) {
  auto lock = platform::read_profile_lock(profile_dir);
  if (!lock) return platform::ProfileLock{.held = true, .holder = std::nullopt};
  return *lock;
}

platform::ProfileLock wait_for_free_profile(const std::filesystem::path& profile_dir,
                                            uint64_t until) {
  for (;;) {
    platform::ProfileLock lock = firefox_profile_lock(profile_dir);
    const uint64_t now = platform::monotonic_ms();
    if (!lock.held || now >= until) return lock;
    platform::sleep_ms(std::min(kLockPollMs, until - now));
  }
}

}  // namespace vesk
