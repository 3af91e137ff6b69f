/*
 * Appends bytes to a file, creating it if absent with mode 0666 narrowed by the umask, and keeps
 * calling write until every byte is out.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  detail::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(detail::errno_error(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write wrote nothing, so the same remainder is tried again.
      if (errno == EINTR) continue;
      return fail(detail::errno_error(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace vesk::platform
