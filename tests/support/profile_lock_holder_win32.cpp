// Firefox on Windows: "parent.lock" kept open without sharing, and deleted when it is let go.

#include <windows.h>

#include "platform/backend_state_delete.h"
#include "platform/platform.h"
#include "support/profile_lock_holder.h"

namespace vesk::testing {

// Owns the handle that holds the lock; closing it lets go of the lock, and the delete-on-close
// flag then removes the file.
struct ProfileLockHolderState {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~ProfileLockHolderState() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

}  // namespace vesk::testing

// Explicitly instantiates the deleter in this file, where the state type is complete.
template struct vesk::platform::StateDeleter<vesk::testing::ProfileLockHolderState>;

namespace vesk::testing::detail {

Result<platform::StatePtr<ProfileLockHolderState>> take_profile_lock(
    const std::filesystem::path& profile_dir) {
  platform::StatePtr<ProfileLockHolderState> state(new ProfileLockHolderState);
  // Share mode 0 is the lock itself: while this handle stays open, any other open of the file
  // fails with a sharing violation; OPEN_ALWAYS makes the file when it is missing.
  state->file = CreateFileW((profile_dir / L"parent.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (state->file != INVALID_HANDLE_VALUE) return state;
  // A sharing violation means another process holds the lock, so it is reported as a null state
  // rather than as an error.
  if (GetLastError() == ERROR_SHARING_VIOLATION) return nullptr;
  return fail(platform::last_os_error());
}

}  // namespace vesk::testing::detail
