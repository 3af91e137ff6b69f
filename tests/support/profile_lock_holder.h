#pragma once
// Firefox's lock of a profile folder taken as Firefox takes it, for the programs that stand in
// for Firefox in the tests: the fake Firefox and the child program.

#include <filesystem>
#include <optional>
#include <utility>

#include "error/error.h"
#include "platform/backend_state.h"

namespace vesk::testing {

struct ProfileLockHolderState;  // the open lock file

/// The lock, held until destroyed (or the process ends, however it ends).
class ProfileLockHolder {
 public:
  explicit ProfileLockHolder(platform::StatePtr<ProfileLockHolderState> state)
      : state_(std::move(state)) {}

 private:
  platform::StatePtr<ProfileLockHolderState> state_;
};

namespace detail {
/// The backend's part: takes the lock of the existing folder; null while another holds it.
Result<platform::StatePtr<ProfileLockHolderState>> take_profile_lock(
    const std::filesystem::path& profile_dir);
}  // namespace detail

/// Takes the lock of `profile_dir`, making the folder when missing: POSIX a write lock of fcntl
/// on ".parentlock" (the file stays when it is let go), Windows "parent.lock" opened without
/// sharing and deleted on close. Nullopt while another process holds it. Errors: the OS error.
Result<std::optional<ProfileLockHolder>> hold_profile_lock(
    const std::filesystem::path& profile_dir);

}  // namespace vesk::testing
