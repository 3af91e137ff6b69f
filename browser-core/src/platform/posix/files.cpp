#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"
#include "text/utf8.h"

namespace vesk::platform {
namespace {

using detail::Fd;

Error last_error() { return detail::errno_error(errno); }


std::optional<uint64_t> to_ms(const struct timespec& ts) {
  if (ts.tv_sec < 0) return std::nullopt;
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

FileInfo info_from_stat(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? FileKind::kFile
              : S_ISDIR(st.st_mode) ? FileKind::kDir
                                    : FileKind::kOther;
  info.is_link = S_ISLNK(st.st_mode);
  info.size = info.kind == FileKind::kDir ? 0 : static_cast<uint64_t>(st.st_size);
  info.modified_ms = to_ms(st.st_mtim);
  return info;
}

// NTFS keeps a folder's names in upper-case order; ASCII letters are enough for our names.
bool ntfs_less(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

Result<void> write_and_close(Result<int> opened, std::string_view bytes) {
  if (!opened) return fail(std::move(opened.error()));
  Fd fd(*opened);
  if (auto r = detail::write_all(fd.get(), bytes); !r) return r;
  // A late write error (a full disk on a network file system) shows only here.
  if (::close(fd.release()) != 0) return fail(last_error());
  return {};
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, ReadOptions options) {
  // O_NONBLOCK: opening a FIFO waits for a writer otherwise. Whatever was opened is judged by
  // fstat before a byte is read, so a FIFO or device is never read from.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!options.follow_links) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return fail(last_error());  // a refused link is ELOOP: kCantResolveName
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(last_error());
  if (S_ISDIR(st.st_mode)) return fail(detail::errno_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(os_error(kCantAccessFile));
  if (static_cast<uint64_t>(st.st_size) > options.max_bytes) return fail(os_error(kFileTooLarge));
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    auto n = detail::read_retrying(fd.get(), buf, sizeof buf);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) break;
    // The file may grow while it is read.
    if (out.size() + *n > options.max_bytes) {
      return fail(os_error(kFileTooLarge));
    }
    out.append(buf, *n);
  }
  return out;
}

namespace detail {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return fail(errno_error(errno));  // Linux's EWOULDBLOCK too
      // A descriptor shared with a parent that made it non-blocking: wait for room, as a
      // blocking write would.
      struct pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, -1) < 0 && errno != EINTR) return fail(errno_error(errno));
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> read_retrying(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(errno_error(errno));
  }
}

Result<int> open_creating_private(const std::filesystem::path& path, int flags) {
  // O_NOFOLLOW refuses a link (ELOOP) whether or not it leads anywhere: followed, a dangling one
  // would make the first open below miss and the second one find it, for ever. O_NONBLOCK: the
  // open of a FIFO waits for a reader otherwise; what was opened is judged before it is used.
  flags = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    // Most opens find the file (the host log takes several appends a request): one call then.
    fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    // The umask may have taken bits away; the mode is set, not left to it.
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
      const int err = errno;
      ::close(fd);
      return fail(errno_error(err));
    }
    // Made by another between the two opens: open it after all, unless it keeps coming and going.
    if (fd >= 0 || errno != EEXIST || attempt == 3) break;
  }
  // ENXIO: a FIFO without a reader, a socket, a device without its driver.
  if (fd < 0) return fail(errno == ENXIO ? os_error(kCantAccessFile) : errno_error(errno));
  Fd opened(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(os_error(kCantAccessFile));
  // Writes then block as usual; the descriptor may be handed to a child.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return fail(errno_error(errno));
  }
  return opened.release();
}

Result<uint64_t> copy_fd(int src, int dst) {
  uint64_t total = 0;
  char buf[65536];
  for (;;) {
    auto n = read_retrying(src, buf, sizeof buf);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return total;
    if (auto r = write_all(dst, std::string_view(buf, *n)); !r) return fail(std::move(r.error()));
    total += *n;
  }
}

}  // namespace detail

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_and_close(detail::open_creating_private(path, O_WRONLY | O_TRUNC | O_CLOEXEC), bytes);
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_and_close(detail::open_creating_private(path, O_WRONLY | O_APPEND | O_CLOEXEC),
                         bytes);
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st;
  // Windows refuses to move anything over a folder.
  if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(os_error(kAccessDenied));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
  return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(os_error(kAccessDenied));
  if (::unlink(path.c_str()) != 0) return fail(last_error());
  return {};
}

Result<void> remove_empty_dir(const std::filesystem::path& path) {
  // rmdir never follows a link: on a link it fails (ENOTDIR) and removes nothing.
  if (::rmdir(path.c_str()) != 0) return fail(last_error());
  return {};
}

Result<void> create_dirs(const std::filesystem::path& path) {
  if (path.empty()) return fail(os_error(kPathNotFound));
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (part == current.root_path() || part == "." || part == "..") continue;
    if (::mkdir(current.c_str(), 0700) == 0) {
      // Set, not left to the umask.
      if (::chmod(current.c_str(), 0700) != 0) return fail(last_error());
      continue;
    }
    int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fail(detail::errno_error(err));
  }
  return {};
}

Result<DirListing> list_dir(const std::filesystem::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    // A file where a folder was expected reads as an invalid folder name on Windows.
    if (errno == ENOTDIR) return fail(os_error(267));
    return fail(last_error());
  }
  DirListing listing;
  std::vector<std::pair<std::string, DirEntry>> named;
  for (;;) {
    errno = 0;
    const struct dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) listing.entry_error = last_error();
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && !listing.entry_error) listing.entry_error = last_error();
      continue;
    }
    std::optional<std::string> utf8;
    if (is_valid_utf8(name)) utf8 = name;
    named.emplace_back(name, DirEntry{info_from_stat(st), path / name, std::move(utf8)});
  }
  ::closedir(dir);
  std::sort(named.begin(), named.end(),
            [](const auto& a, const auto& b) { return ntfs_less(a.first, b.first); });
  listing.entries.reserve(named.size());
  for (auto& [name, entry] : named) listing.entries.push_back(std::move(entry));
  return listing;
}

Result<FileInfo> file_info(const std::filesystem::path& path, Links links) {
  struct stat st;
  const int r = links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) return fail(last_error());
  return info_from_stat(st);
}

std::string path_to_utf8(const std::filesystem::path& path) {
  // Undecodable bytes show as U+FFFD, one per byte.
  return utf8_lossy(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

Result<std::filesystem::path> current_exe_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return fail(last_error());
  if (static_cast<size_t>(n) == sizeof buf) return fail(os_error(206));
  return std::filesystem::path(std::string(buf, static_cast<size_t>(n)));
}

Result<std::filesystem::path> current_dir() {
  std::string buf(256, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return fail(last_error());
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return std::filesystem::path(std::move(buf));
}

}  // namespace vesk::platform
