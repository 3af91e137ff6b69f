/*
 * Makes the profile folder first, since the backend locks only an existing folder, then wraps the
 * backend's lock state in a holder, or gives nullopt when that state is null.
 */
#include "support/profile_lock_holder.h"

#include "platform/platform.h"

namespace vesk::testing {

Result<std::optional<ProfileLockHolder>> hold_profile_lock(
    const std::filesystem::path& profile_dir) {
  if (auto made = platform::create_dirs(profile_dir); !made) return fail(std::move(made.error()));
  auto state = detail::take_profile_lock(profile_dir);
  if (!state) return fail(std::move(state.error()));
  if (!*state) return std::optional<ProfileLockHolder>();
  return std::optional<ProfileLockHolder>(ProfileLockHolder(std::move(*state)));
}

}  // namespace vesk::testing
