// Firefox on Linux holds a write lock of fcntl(2) on ".parentlock" while it runs on the profile.

#include "platform/profile_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

Result<ProfileLock> read_profile_lock(const std::filesystem::path& profile_dir) {
  const std::filesystem::path path = profile_dir / ".parentlock";
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Error error = detail::errno_error(errno);
    if (is_not_found(error)) return ProfileLock{};
    return fail(std::move(error));
  }
  // Closing a descriptor drops every record lock this process holds on the file; it holds none.
  detail::Fd file(fd);
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  if (::fcntl(file.get(), F_GETLK, &query) != 0) return fail(detail::errno_error(errno));
  if (query.l_type == F_UNLCK) return ProfileLock{};
  ProfileLock lock{.held = true, .holder = std::nullopt};
  // An open file description's lock, or a holder in another pid namespace, names no process.
  if (query.l_pid > 0) lock.holder = static_cast<uint32_t>(query.l_pid);
  return lock;
}

}  // namespace vesk::platform
