// The lock stand-in: flock(2), which belongs to the open file, so two opens of the same file
// exclude each other even within one process, as two Windows handles do.

#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/backend_state_delete.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

struct FileLockState {
  int fd = -1;
  ~FileLockState() {
    if (fd >= 0) ::close(fd);  // closing the last descriptor unlocks
  }
};

template struct StateDeleter<FileLockState>;

namespace detail {

Result<FileLockStatePtr> open_lock_file(const std::filesystem::path& path) {
  auto fd = open_creating_private(path, O_RDWR | O_CLOEXEC);
  if (!fd) return fail(std::move(fd.error()));
  FileLockStatePtr state(new FileLockState);
  state->fd = *fd;
  return state;
}

Result<bool> try_lock_file(FileLockState& state) {
  for (;;) {
    if (::flock(state.fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return fail(errno_error(errno));
  }
}

Result<void> wait_lock_file(FileLockState& state) {
  while (::flock(state.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail(errno_error(errno));
  }
  return {};
}

}  // namespace detail
}  // namespace vesk::platform
