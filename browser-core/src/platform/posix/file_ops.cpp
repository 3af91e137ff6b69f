#include "platform/platform.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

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

namespace {

using detail::Fd;

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

Result<uint64_t> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd src(::open(from.c_str(), kReadFlags));
  if (src.get() < 0) return fail(last_os_error());
  struct stat st;
  if (::fstat(src.get(), &st) != 0) return fail(last_os_error());
  if (S_ISDIR(st.st_mode)) return fail(detail::errno_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(os_error(kCantAccessFile));
  Fd dst(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (dst.get() < 0) return fail(last_os_error());
  if (::fchmod(dst.get(), 0600) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return fail(detail::errno_error(err));
  }
  auto copied = detail::copy_fd(src.get(), dst.get());
  // A late write error (a full disk on a network file system) shows only at the close.
  if (::close(dst.release()) != 0 && copied) copied = fail(last_os_error());
  if (!copied) ::unlink(to.c_str());  // only ever the file this call created
  return copied;
}

Result<void> check_readable(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), kReadFlags));
  if (fd.get() < 0) return fail(last_os_error());
  return {};
}

Result<bool> owned_by_current_user(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail(last_os_error());
  return st.st_uid == ::geteuid();
}

Result<void> write_new_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL never follows a link: one at the path is an existing entry.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(last_os_error());
  Result<void> wrote = ::fchmod(fd.get(), 0600) == 0 ? detail::write_all(fd.get(), bytes)
                                                     : fail(last_os_error());
  // A late write error (a full disk on a network file system) shows only at the close.
  if (::close(fd.release()) != 0 && wrote) wrote = fail(last_os_error());
  if (!wrote) ::unlink(path.c_str());  // only ever the file this call created
  return wrote;
}

// Everything this backend creates is already the owner's alone (0600 files, 0700 folders).
Result<void> create_owner_only_dirs(const std::filesystem::path& path) { return create_dirs(path); }

}  // namespace vesk::platform
