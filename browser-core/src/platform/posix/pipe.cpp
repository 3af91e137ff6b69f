// The POSIX stand-in for named pipes. A pipe instance is a listening Unix-domain socket plus an
// open-file-description lock on a companion file ".NAME.lock" beside it, held for the instance's
// whole life. The lock is what tells a busy instance from a stale socket file:
//   - no socket file                            -> 2   (no instance, as between two instances)
//   - connection queued or accepted             -> 231 (the listener takes one pending client,
//                                                       and closes once it has accepted one)
//   - socket file, no listener, lock held       -> 231 (the instance is serving a client)
//   - socket file, no listener, lock free       -> 2   (left behind by a process that ended)
// The lock also gives "first instance only": a second server of the same name is refused.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

struct PipeState {
  int conn = -1;    // the connection (client end, or the server's accepted client)
  int listen = -1;  // server: the listening socket while waiting for a client
  int lock = -1;    // server: the instance lock
  bool server = false;
  std::string socket_path;
  std::string lock_path;
  ino_t socket_ino = 0;

  ~PipeState() {
    if (conn >= 0) ::close(conn);
    if (listen >= 0) ::close(listen);
    if (server) {
      // Remove the name only while it is still ours.
      struct stat st;
      if (::lstat(socket_path.c_str(), &st) == 0 && st.st_ino == socket_ino) ::unlink(socket_path.c_str());
      if (lock >= 0) ::unlink(lock_path.c_str());
    }
    if (lock >= 0) ::close(lock);
  }
};

struct PipeSecurityState {
  std::string sddl;
};

PipeHandle::PipeHandle() = default;
PipeHandle::PipeHandle(std::unique_ptr<PipeState> state) : state_(std::move(state)) {}
PipeHandle::~PipeHandle() = default;
PipeHandle::PipeHandle(PipeHandle&&) noexcept = default;
PipeHandle& PipeHandle::operator=(PipeHandle&&) noexcept = default;
void PipeHandle::close() { state_.reset(); }

PipeSecurity::PipeSecurity() = default;
PipeSecurity::PipeSecurity(std::unique_ptr<PipeSecurityState> state) : state_(std::move(state)) {}
PipeSecurity::~PipeSecurity() = default;
PipeSecurity::PipeSecurity(PipeSecurity&&) noexcept = default;
PipeSecurity& PipeSecurity::operator=(PipeSecurity&&) noexcept = default;

namespace {

constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kNameTooLong = 206;
constexpr uint32_t kPipeNotConnected = 233;
constexpr uint32_t kPipeListening = 536;

using detail::errno_error;

std::string pipe_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/vesk-browser-pipes";
  return "/tmp/vesk-browser-pipes-" + std::to_string(::getuid());
}

// The NAME of "\\.\pipe\NAME"; the "pipe" word is case-insensitive as on Windows.
Result<std::string> pipe_leaf(std::string_view pipe_name) {
  constexpr std::string_view kPrefix = "\\\\.\\";
  if (!pipe_name.starts_with(kPrefix) || pipe_name.size() < kPrefix.size() + 5) {
    return fail(os_error(kInvalidName));
  }
  std::string word(pipe_name.substr(kPrefix.size(), 5));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string leaf(pipe_name.substr(kPrefix.size() + 5));
  if (word != "pipe\\" || leaf.empty() || leaf == "." || leaf == ".." ||
      leaf.find('/') != std::string::npos || leaf.find('\0') != std::string::npos) {
    return fail(os_error(kInvalidName));
  }
  return leaf;
}

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return fail(os_error(kNameTooLong));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Makes the pipe folder 0700, or refuses one that another user owns or that is not a folder.
Result<void> ensure_pipe_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_error(errno));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_error(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(os_error(kAccessDenied).context("pipe folder " + dir + " is not a folder of the current user"));
  }
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return fail(errno_error(errno));
  return {};
}

// Whether a live instance holds the lock of this socket path.
bool instance_lock_held(const std::string& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Takes the instance lock; kAccessDenied when another instance of the name holds it.
Result<int> take_instance_lock(const std::string& lock_path) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(errno_error(errno));
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EAGAIN || err == EACCES) return fail(os_error(kAccessDenied));
      return fail(errno_error(err));
    }
    // The previous owner may have removed the file between our open and lock: then our lock is
    // on a file nobody else will see, so start again.
    struct stat by_fd, by_path;
    if (::fstat(fd, &by_fd) == 0 && ::lstat(lock_path.c_str(), &by_path) == 0 &&
        by_fd.st_ino == by_path.st_ino && by_fd.st_dev == by_path.st_dev) {
      return fd;
    }
    ::close(fd);
  }
  return fail(os_error(kAccessDenied));
}

Result<void> start_listening(PipeState& st) {
  auto addr = socket_address(st.socket_path);
  if (!addr) return fail(std::move(addr.error()));
  ::unlink(st.socket_path.c_str());  // stale: we hold the lock
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno_error(errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::chmod(st.socket_path.c_str(), 0600) != 0 || ::listen(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return fail(errno_error(err));
  }
  struct stat sst;
  if (::lstat(st.socket_path.c_str(), &sst) == 0) st.socket_ino = sst.st_ino;
  st.listen = fd;
  return {};
}

Result<int> io_fd(const PipeHandle& pipe) {
  PipeState* st = pipe.state();
  if (!st) return fail(os_error(6));
  if (st->conn >= 0) return st->conn;
  if (st->server && st->listen >= 0) return fail(os_error(kPipeListening));
  return fail(os_error(kPipeNotConnected));
}

Error io_error(int err) {
  if (err == ECONNRESET || err == ENOTCONN) return os_error(kBrokenPipe);
  return errno_error(err);
}

}  // namespace

std::expected<PipeHandle, PipeOpenError> open_pipe(std::string_view pipe_name) {
  auto leaf = pipe_leaf(pipe_name);
  if (!leaf) return std::unexpected(PipeOpenError{false, std::move(leaf.error())});
  std::string dir = pipe_dir();
  auto state = std::make_unique<PipeState>();
  state->socket_path = dir + "/" + *leaf;
  auto addr = socket_address(state->socket_path);
  if (!addr) return std::unexpected(PipeOpenError{false, std::move(addr.error())});

  state->conn = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state->conn < 0) return std::unexpected(PipeOpenError{false, errno_error(errno)});
  // Non-blocking, so a full backlog (an instance that already has its client) is refused at once
  // instead of waiting.
  if (::connect(state->conn, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) {
    int err = errno;
    uint32_t code;
    switch (err) {
      case EAGAIN: code = kPipeBusy; break;
      case ENOENT:
      case ENOTDIR: code = kFileNotFound; break;
      case ECONNREFUSED:
        code = instance_lock_held(dir + "/." + *leaf + ".lock") ? kPipeBusy : kFileNotFound;
        break;
      default: return std::unexpected(PipeOpenError{false, errno_error(err)});
    }
    return std::unexpected(PipeOpenError{false, os_error(code)});
  }
  int flags = ::fcntl(state->conn, F_GETFL);
  ::fcntl(state->conn, F_SETFL, flags & ~O_NONBLOCK);

  // The server must run as this user (the socket's credentials are its creator's).
  struct ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(state->conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::unexpected(PipeOpenError{false, errno_error(errno).context("reading the pipe server's identity failed")});
  }
  if (cred.uid != ::getuid()) {
    return std::unexpected(PipeOpenError{
        false, os_error(kAccessDenied).context("the pipe server does not run as the current user")});
  }
  return PipeHandle(std::move(state));
}

Result<PipePeek> peek_pipe(const PipeHandle& pipe, std::span<char> buf) {
  auto fd = io_fd(pipe);
  if (!fd) return fail(std::move(fd.error()));
  char probe;
  std::span<char> target = buf.empty() ? std::span<char>(&probe, 1) : buf;
  ssize_t n;
  do {
    n = ::recv(*fd, target.data(), target.size(), MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return fail(os_error(kBrokenPipe));
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return PipePeek{0, 0};
    return fail(io_error(errno));
  }
  int avail = 0;
  if (::ioctl(*fd, FIONREAD, &avail) != 0) avail = static_cast<int>(n);
  PipePeek out;
  out.copied = buf.empty() ? 0 : static_cast<size_t>(n);
  out.available = static_cast<uint64_t>(std::max<int>(avail, static_cast<int>(n)));
  return out;
}

Result<size_t> read_pipe(const PipeHandle& pipe, std::span<char> out) {
  auto fd = io_fd(pipe);
  if (!fd) return fail(std::move(fd.error()));
  if (out.empty()) return size_t{0};
  for (;;) {
    ssize_t n = ::recv(*fd, out.data(), out.size(), 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return fail(os_error(kBrokenPipe));
    if (errno != EINTR) return fail(io_error(errno));
  }
}

Result<size_t> write_pipe(const PipeHandle& pipe, std::string_view bytes) {
  auto fd = io_fd(pipe);
  if (!fd) return fail(std::move(fd.error()));
  if (bytes.empty()) return size_t{0};
  for (;;) {
    ssize_t n = ::send(*fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EPIPE || errno == ECONNRESET) return fail(os_error(kNoData));
    if (errno != EINTR) return fail(io_error(errno));
  }
}

Result<bool> wait_pipe_readable(const PipeHandle& pipe, std::optional<uint64_t> timeout_ms) {
  auto fd = io_fd(pipe);
  if (!fd) return fail(std::move(fd.error()));
  uint64_t deadline = timeout_ms ? monotonic_ms() + *timeout_ms : 0;
  for (;;) {
    int wait = -1;
    if (timeout_ms) {
      uint64_t now = monotonic_ms();
      uint64_t left = now >= deadline ? 0 : deadline - now;
      wait = static_cast<int>(std::min<uint64_t>(left, INT_MAX));
    }
    pollfd p{*fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r > 0) return true;  // data, or the other end closed (POLLHUP/POLLERR)
    if (r == 0) {
      if (!timeout_ms || monotonic_ms() >= deadline) return false;
      continue;
    }
    if (errno != EINTR) return fail(errno_error(errno));
  }
}

Result<PipeSecurity> pipe_security_from_sddl(std::string_view sddl) {
  if (sddl.empty()) return fail(os_error(87));
  auto st = std::make_unique<PipeSecurityState>();
  st->sddl = std::string(sddl);
  return PipeSecurity(std::move(st));
}

Result<PipeHandle> create_pipe_instance(std::string_view pipe_name, const PipeSecurity& security) {
  if (!security.state()) return fail(os_error(87));
  auto leaf = pipe_leaf(pipe_name);
  if (!leaf) return fail(std::move(leaf.error()));
  std::string dir = pipe_dir();
  if (auto r = ensure_pipe_dir(dir); !r) return fail(std::move(r.error()));
  auto st = std::make_unique<PipeState>();
  st->socket_path = dir + "/" + *leaf;
  st->lock_path = dir + "/." + *leaf + ".lock";
  if (auto addr = socket_address(st->socket_path); !addr) return fail(std::move(addr.error()));
  auto lock = take_instance_lock(st->lock_path);
  if (!lock) return fail(std::move(lock.error()));
  st->lock = *lock;
  st->server = true;
  if (auto r = start_listening(*st); !r) return fail(std::move(r.error()));
  return PipeHandle(std::move(st));
}

Result<void> connect_pipe(const PipeHandle& instance) {
  PipeState* st = instance.state();
  if (!st || !st->server) return fail(os_error(6));
  if (st->conn >= 0) return fail(os_error(kPipeConnected));
  if (st->listen < 0) {
    if (auto r = start_listening(*st); !r) return r;
  }
  for (;;) {
    int fd = ::accept4(st->listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      st->conn = fd;
      break;
    }
    if (errno != EINTR && errno != ECONNABORTED) return fail(errno_error(errno));
  }
  // One client at a time: later clients are refused until the instance is closed.
  ::close(st->listen);
  st->listen = -1;
  return {};
}

Result<void> flush_pipe(const PipeHandle& instance) {
  auto fd = io_fd(instance);
  if (!fd) return fail(std::move(fd.error()));
  // Bytes still queued for the client show in the send queue until it reads them; a client that
  // has gone drops them.
  uint64_t pause_us = 50;
  for (;;) {
    int queued = 0;
    if (::ioctl(*fd, SIOCOUTQ, &queued) != 0) return fail(errno_error(errno));
    if (queued <= 0) return {};
    pollfd p{*fd, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return {};
    ::usleep(static_cast<useconds_t>(pause_us));
    pause_us = std::min<uint64_t>(pause_us * 2, 5000);
  }
}

Result<void> disconnect_pipe(const PipeHandle& instance) {
  PipeState* st = instance.state();
  if (!st || !st->server) return fail(os_error(6));
  if (st->conn >= 0) {
    ::close(st->conn);
    st->conn = -1;
  }
  return {};
}

}  // namespace vesk::platform
