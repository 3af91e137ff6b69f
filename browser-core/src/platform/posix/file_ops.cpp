#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

Result<std::filesystem::path> final_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return fail(last_os_error());
  return std::filesystem::path(resolved.get());
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(last_os_error());
  // A file system without the flag: a hard link is refused too when the name is taken. Folders
  // cannot be linked, so they fail here rather than risk a replacing rename.
  if (::link(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return fail(detail::errno_error(err));
  }
  return {};
}

// Everything this backend creates is already the owner's alone (0600 files, 0700 folders).
Result<void> write_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_file(path, bytes);
}

Result<void> create_owner_only_dirs(const std::filesystem::path& path) { return create_dirs(path); }

}  // namespace vesk::platform
