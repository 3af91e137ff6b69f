// Firefox on Linux: a write lock of fcntl(2) on ".parentlock", which stays when it is let go.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/backend_state_delete.h"
#include "platform/platform.h"
#include "support/profile_lock_holder.h"

namespace vesk::testing {

struct ProfileLockHolderState {
  int fd = -1;
  ~ProfileLockHolderState() {
    if (fd >= 0) ::close(fd);  // lets go of the lock
  }
};

}  // namespace vesk::testing

template struct vesk::platform::StateDeleter<vesk::testing::ProfileLockHolderState>;

namespace vesk::testing::detail {

Result<platform::StatePtr<ProfileLockHolderState>> take_profile_lock(
    const std::filesystem::path& profile_dir) {
  platform::StatePtr<ProfileLockHolderState> state(new ProfileLockHolderState);
  state->fd = ::open((profile_dir / ".parentlock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (state->fd < 0) return fail(platform::last_os_error());
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(state->fd, F_SETLK, &lock) == 0) return state;
  if (errno == EACCES || errno == EAGAIN) return nullptr;
  return fail(platform::last_os_error());
}

}  // namespace vesk::testing::detail
