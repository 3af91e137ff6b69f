// The POSIX stand-in for named pipes. A pipe instance is a listening Unix-domain socket plus an
// open-file-description lock on a companion file ".NAME.lock" beside it, held for the instance's
// whole life. The lock is what tells a busy instance from a stale socket file:
//   - no socket file                            -> 2   (no instance)
//   - one connection queued                     -> 231 (the listener's backlog holds one client)
//   - socket file, no listener, lock held       -> 231 (the instance is serving a client)
//   - socket file, no listener, lock free       -> 2   (left by a process that was killed; removed)
// The lock also gives "first instance only": a second server of the same name is refused. And it
// is what makes the files of a killed instance safe to remove: whoever takes the lock of a socket
// whose lock nobody holds may remove that socket, its spare and the lock file.
//
// An open must mean service, as on Windows. A listener with backlog 0 queues exactly one client
// and refuses the rest (EAGAIN); the server takes that client by first refusing further ones
// (shutdown(SHUT_RD) on the listener makes connect() fail with ECONNREFUSED while the queued
// connection can still be accepted), then accepting it, then closing the listener. No client is
// ever queued on a listener that will not accept it, so no client is dropped unserved.
//
// The gap between two instances: a server that promises its next instance
// (open_next_instance_early) gets a fresh listener at once, bound under a hidden name and renamed
// over the socket file; when the instance is closed, that listener and the lock are parked for the
// next create_pipe_instance of the name instead of being removed. A client that comes meanwhile
// is queued and served by that next instance, where Windows would tell it "not found" and let it
// come back 50 ms later.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/backend_state_delete.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/posix/pipe_folders.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

struct PipeState {
  int conn = -1;    // the connection (client end, or the server's accepted client)
  int listen = -1;  // server: the listener bound at the socket path, while there is one
  int lock = -1;    // server: the instance lock
  int spare = -1;   // server: a listener made ahead, bound under the hidden name
  bool server = false;
  bool retired = false;   // server: retire_pipe_name removed the files already
  bool promised = false;  // server: the listener is the next instance's (open_next_instance_early)
  std::string leaf;  // server: the NAME of the pipe
  std::string socket_path;
  std::string lock_path;
  std::string spare_path;
  ino_t socket_ino = 0;  // the socket file this instance published last

  ~PipeState();
};

struct PipeSecurityState {
  std::string sddl;
};

template struct StateDeleter<PipeState>;
template struct StateDeleter<PipeSecurityState>;

namespace {

constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kNameTooLong = 206;
constexpr uint32_t kPipeNotConnected = 233;
constexpr uint32_t kPipeListening = 536;

using detail::errno_error;

// The hidden name a server binds its next listener under before renaming it over the pipe's
// socket: the same for every server of a pipe name, and no longer than the names the host makes.
constexpr size_t kSpareLeafLength = 25;
std::string spare_leaf(std::string_view leaf) { return "." + sha256_hex(leaf).substr(0, kSpareLeafLength - 1); }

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

// The status of a pipe folder that is a folder of the current user; one that another user owns
// or that is not a folder (a link) is refused, loudly: someone may have squatted the name.
Result<struct stat> own_pipe_dir(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_error(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(os_error(kAccessDenied).context("pipe folder " + dir + " is not a folder of the current user"));
  }
  return st;
}

// Makes the pipe folder 0700, or refuses one that is not the user's own.
Result<void> ensure_pipe_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_error(errno));
  auto st = own_pipe_dir(dir);
  if (!st) return fail(std::move(st.error()));
  if ((st->st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return fail(errno_error(errno));
  }
  return {};
}

// The lock file of the instance of the pipe `leaf` whose socket is in `dir`.
std::string lock_path_of(const std::string& dir, std::string_view leaf) {
  return dir + "/." + std::string(leaf) + ".lock";
}

bool is_socket(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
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

// Takes an exclusive lock on the whole open file, without waiting.
bool lock_whole_file(int fd) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether `path` still names the file open as `fd`.
bool path_names_file(const std::string& path, int fd) {
  struct stat by_fd, by_path;
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_path) == 0 &&
         by_fd.st_ino == by_path.st_ino && by_fd.st_dev == by_path.st_dev;
}

// Takes the instance lock; kAccessDenied when another instance of the name holds it.
Result<int> take_instance_lock(const std::string& lock_path) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(errno_error(errno));
    const bool locked = lock_whole_file(fd);
    const int err = errno;
    // The file may have been removed between our open and lock (its instance ended, or its
    // dead instance's files were removed): a lock won on it says nothing of the name.
    const bool current = path_names_file(lock_path, fd);
    if (locked && current) return fd;
    ::close(fd);
    if (!locked && err != EAGAIN && err != EACCES) return fail(errno_error(err));
    if (attempt == kAttempts) return fail(os_error(kAccessDenied));
    // Held by whoever is removing a dead instance's files, which takes a moment; a live
    // instance holds it for good.
    if (!locked && current) sleep_ms(1);
  }
}

// The names in the folder, read whole before anything in it changes; none when it cannot be read.
std::vector<std::string> entry_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

// Removes the files of the instance of `leaf` in `dir` when it is dead: its lock file is there
// and nobody holds the lock. The lock is taken first and held while the files go, so that no
// instance can start meanwhile.
void remove_dead_instance(const std::string& dir, const std::string& leaf) {
  const std::string lock_path = lock_path_of(dir, leaf);
  detail::Fd lock(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (lock.get() < 0 || !lock_whole_file(lock.get()) || !path_names_file(lock_path, lock.get())) return;
  for (const std::string& socket : {dir + "/" + leaf, dir + "/" + spare_leaf(leaf)}) {
    if (is_socket(socket)) ::unlink(socket.c_str());
  }
  ::unlink(lock_path.c_str());
}

// Makes a listener under the hidden name, ready to be put at the socket path.
Result<void> prepare_spare(PipeState& st) {
  if (st.spare >= 0) return {};
  const std::string& hidden = st.spare_path;
  auto addr = socket_address(hidden);
  if (!addr) return fail(std::move(addr.error()));
  ::unlink(hidden.c_str());  // left by an ended process: we hold the lock
  detail::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(errno_error(errno));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) return fail(errno_error(errno));
  if (::chmod(hidden.c_str(), 0600) != 0 || ::listen(fd.get(), 0) != 0) {
    int err = errno;
    ::unlink(hidden.c_str());
    return fail(errno_error(err));
  }
  st.spare = fd.release();
  return {};
}

// Puts a listener at the socket path: the spare, renamed over the path, so the name never goes
// missing while this server holds it.
Result<void> start_listening(PipeState& st) {
  if (auto r = prepare_spare(st); !r) return r;
  if (::rename(st.spare_path.c_str(), st.socket_path.c_str()) != 0) return fail(errno_error(errno));
  struct stat sst;
  if (::lstat(st.socket_path.c_str(), &sst) == 0) st.socket_ino = sst.st_ino;
  st.listen = std::exchange(st.spare, -1);
  return {};
}

// Removes the instance's socket file (while it is still ours) and lock file.
void remove_instance_files(const PipeState& st) {
  struct stat sst;
  if (::lstat(st.socket_path.c_str(), &sst) == 0 && sst.st_ino == st.socket_ino) {
    ::unlink(st.socket_path.c_str());
  }
  if (st.spare >= 0) ::unlink(st.spare_path.c_str());
  ::unlink(st.lock_path.c_str());
}

// The server instances of this process. Never destroyed: a pipe thread may still use it while
// the process ends.
struct Servers {
  std::mutex mutex;
  std::set<PipeState*> live;
  std::map<std::string, std::unique_ptr<PipeState>> parked;  // by pipe NAME
  std::set<std::string> retired;                             // pipe NAMEs
  std::set<std::string> swept;                               // folders rid of dead instances
};
Servers& servers() {
  static Servers* all = new Servers;
  return *all;
}

// A point on the monotonic clock, or none (wait without limit).
class Deadline {
 public:
  explicit Deadline(std::optional<uint64_t> timeout_ms)
      : at_(timeout_ms ? std::optional<uint64_t>(monotonic_ms() + *timeout_ms) : std::nullopt) {}
  /// What poll() takes: -1 without limit, else the milliseconds left (0 once passed).
  int poll_ms() const {
    if (!at_) return -1;
    const uint64_t now = monotonic_ms();
    return now >= *at_ ? 0 : static_cast<int>(std::min<uint64_t>(*at_ - now, INT_MAX));
  }
  bool passed() const { return at_ && monotonic_ms() >= *at_; }

 private:
  std::optional<uint64_t> at_;
};

// Waits until poll() reports one of `events`, a hang-up or an error on the descriptor: true, or
// false when the deadline passed first.
Result<bool> poll_until(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, deadline.poll_ms());
    if (r > 0) return true;
    if (r == 0 && deadline.passed()) return false;
    if (r < 0 && errno != EINTR) return fail(errno_error(errno));
  }
}

// Linux gives EAGAIN for both; other systems may give EWOULDBLOCK as a value of its own.
bool would_block(int error) {
#if EAGAIN == EWOULDBLOCK
  return error == EAGAIN;
#else
  return error == EAGAIN || error == EWOULDBLOCK;
#endif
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

// start_listening, unless the name was retired: under the lock, so that retire_pipe_name cannot
// remove the files while a listener is being put back.
Result<void> listen_unless_retired(PipeState& st) {
  Servers& all = servers();
  std::lock_guard guard(all.mutex);
  if (st.retired || all.retired.contains(st.leaf)) return fail(os_error(kNoData));
  return start_listening(st);
}

// One attempt to open the pipe whose socket would be `leaf` in `dir`.
std::expected<PipeHandle, PipeOpenError> open_pipe_in(const std::string& dir,
                                                      const std::string& leaf) {
  auto state = std::make_unique<PipeState>();
  state->socket_path = dir + "/" + leaf;
  auto addr = socket_address(state->socket_path);
  if (!addr) return std::unexpected(PipeOpenError{false, std::move(addr.error())});

  state->conn = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state->conn < 0) return std::unexpected(PipeOpenError{false, errno_error(errno)});
  // Non-blocking, so a full backlog (an instance that already has its client) is refused at once
  // instead of waiting.
  uint32_t code = 0;
  if (::connect(state->conn, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) {
    int err = errno;
    switch (err) {
      case EAGAIN: code = kPipeBusy; break;
      case ENOENT:
      case ENOTDIR: code = kFileNotFound; break;
      case ECONNREFUSED:
        code = instance_lock_held(lock_path_of(dir, leaf)) ? kPipeBusy : kFileNotFound;
        // Nobody behind it: what a killed server left, to be removed where it is ours to.
        if (code == kFileNotFound && own_pipe_dir(dir)) remove_dead_instance(dir, leaf);
        break;
      default: return std::unexpected(PipeOpenError{false, errno_error(err)});
    }
  }
  if (code == kFileNotFound) return std::unexpected(PipeOpenError{false, os_error(code)});
  // A pipe is there: in someone else's folder it is not ours to use.
  if (auto own = own_pipe_dir(dir); !own) {
    return std::unexpected(PipeOpenError{false, std::move(own.error())});
  }
  if (code != 0) return std::unexpected(PipeOpenError{false, os_error(code)});
  // The connection stays non-blocking: reads and writes wait in poll() when they must, and the
  // request can go out the moment the identity is checked.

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

}  // namespace

namespace detail {

std::vector<std::string> pipe_dirs_under(std::string_view user_runtime, std::string_view leaf) {
  const std::string short_dir = "/tmp/vesk-browser-pipes-" + std::to_string(::getuid());
  const std::string dir = std::string(user_runtime) + "/vesk-browser-pipes";
  // A link counts as the folder it leads to: in /run/user only the system can make one.
  struct stat st;
  if (dir.size() + 1 + std::max(leaf.size(), kSpareLeafLength) < sizeof(sockaddr_un::sun_path) &&
      ::stat(std::string(user_runtime).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
    return {dir, short_dir};
  }
  return {short_dir};
}

std::vector<std::string> pipe_dirs(std::string_view leaf) {
  return pipe_dirs_under("/run/user/" + std::to_string(::getuid()), leaf);
}

void remove_dead_instances(const std::string& dir) {
  for (const std::string& name : entry_names(dir)) {
    if (name.size() > 6 && name.starts_with('.') && name.ends_with(".lock")) {
      remove_dead_instance(dir, name.substr(1, name.size() - 6));
    }
  }
}

std::vector<std::string> list_pipes_in(const std::vector<std::string>& dirs, std::string_view prefix) {
  std::set<std::string> leaves;
  for (const std::string& dir : dirs) {
    // Sockets in a folder that is not the user's are not the user's pipes.
    if (!own_pipe_dir(dir)) continue;
    for (const std::string& leaf : entry_names(dir)) {
      if (leaf.starts_with('.') || !leaf.starts_with(prefix)) continue;
      if (!is_socket(dir + "/" + leaf)) continue;
      if (instance_lock_held(lock_path_of(dir, leaf))) {
        leaves.insert(leaf);
      } else {
        remove_dead_instance(dir, leaf);
      }
    }
  }
  return {leaves.begin(), leaves.end()};
}

}  // namespace detail

PipeState::~PipeState() {
  if (conn >= 0) ::close(conn);
  if (!server) return;
  std::unique_ptr<PipeState> next;
  {
    Servers& all = servers();
    std::lock_guard guard(all.mutex);
    all.live.erase(this);
    if (promised && listen >= 0 && !retired && !all.retired.contains(leaf)) {
      // A promised next instance: hand its listener and the lock on.
      next = std::make_unique<PipeState>();
      next->server = true;
      next->listen = std::exchange(listen, -1);
      next->lock = std::exchange(lock, -1);
      next->spare = std::exchange(spare, -1);
      next->leaf = leaf;
      next->socket_path = socket_path;
      next->lock_path = lock_path;
      next->spare_path = spare_path;
      next->socket_ino = socket_ino;
      all.parked[leaf] = std::move(next);
      return;
    }
  }
  if (listen >= 0) ::close(listen);
  if (!retired && lock >= 0) remove_instance_files(*this);
  if (spare >= 0) ::close(spare);
  if (lock >= 0) ::close(lock);
}

std::expected<PipeHandle, PipeOpenError> open_pipe(std::string_view pipe_name) {
  auto leaf = pipe_leaf(pipe_name);
  if (!leaf) return std::unexpected(PipeOpenError{false, std::move(leaf.error())});
  std::expected<PipeHandle, PipeOpenError> opened;
  for (const std::string& dir : detail::pipe_dirs(*leaf)) {
    opened = open_pipe_in(dir, *leaf);
    if (opened || opened.error().error.os_code() != kFileNotFound) return opened;
  }
  return opened;
}

Result<std::vector<std::string>> list_pipes(std::string_view prefix) {
  // The short folder, always among them, also holds the names too long for the user's.
  std::vector<std::string> names;
  for (const std::string& leaf : detail::list_pipes_in(detail::pipe_dirs(""), prefix)) {
    names.push_back("\\\\.\\pipe\\" + leaf);
  }
  return names;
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
    if (would_block(errno)) return PipePeek{0, 0};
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
    if (would_block(errno)) {
      // A client's connection is non-blocking: wait for the bytes here.
      if (auto ready = poll_until(*fd, POLLIN, Deadline(std::nullopt)); !ready) return fail(std::move(ready.error()));
      continue;
    }
    if (errno != EINTR) return fail(io_error(errno));
  }
}

Result<size_t> write_pipe(const PipeHandle& pipe, std::string_view bytes,
                          std::optional<uint64_t> timeout_ms) {
  auto fd = io_fd(pipe);
  if (!fd) return fail(std::move(fd.error()));
  if (bytes.empty()) return size_t{0};
  const int flags = MSG_NOSIGNAL | (timeout_ms ? MSG_DONTWAIT : 0);
  const Deadline deadline(timeout_ms);
  for (;;) {
    ssize_t n = ::send(*fd, bytes.data(), bytes.size(), flags);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EPIPE || errno == ECONNRESET) return fail(os_error(kNoData));
    if (would_block(errno)) {
      // Full: wait for room (or for the reader to go, which the next send reports).
      auto room = poll_until(*fd, POLLOUT, deadline);
      if (!room) return fail(std::move(room.error()));
      if (!*room) return fail(os_error(kPipeTimeout));
      continue;
    }
    if (errno != EINTR) return fail(io_error(errno));
  }
}

Result<bool> wait_pipe_readable(const PipeHandle& pipe, std::optional<uint64_t> timeout_ms) {
  auto fd = io_fd(pipe);
  if (!fd) return fail(std::move(fd.error()));
  // Data, or the other end closed (POLLHUP/POLLERR).
  return poll_until(*fd, POLLIN, Deadline(timeout_ms));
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
  const std::string dir = detail::pipe_dirs(*leaf).front();
  const std::string socket_path = dir + "/" + *leaf;
  if (auto addr = socket_address(socket_path); !addr) return fail(std::move(addr.error()));

  auto st = std::make_unique<PipeState>();
  st->leaf = *leaf;
  st->socket_path = socket_path;
  st->lock_path = lock_path_of(dir, *leaf);
  Result<void> made;
  {
    Servers& all = servers();
    std::lock_guard guard(all.mutex);
    if (all.retired.contains(*leaf)) return fail(os_error(kNoData));
    if (auto parked = all.parked.extract(*leaf); !parked.empty()) {
      all.live.insert(parked.mapped().get());
      return PipeHandle(std::move(parked.mapped()));
    }
    made = ensure_pipe_dir(dir);
    // What killed servers left here goes once per process; a server is rarely killed.
    if (made && all.swept.insert(dir).second) detail::remove_dead_instances(dir);
    if (made) {
      st->spare_path = dir + "/" + spare_leaf(*leaf);
      auto lock = take_instance_lock(st->lock_path);
      if (lock) {
        st->lock = *lock;
        st->server = true;
        made = start_listening(*st);
      } else {
        made = fail(std::move(lock.error()));
      }
    }
    if (made) all.live.insert(st.get());
  }
  // A failed instance is destroyed only here, outside the lock its destructor takes.
  if (!made) return fail(std::move(made.error()));
  return PipeHandle(std::move(st));
}

Result<void> connect_pipe(const PipeHandle& instance) {
  PipeState* st = instance.state();
  if (!st || !st->server) return fail(os_error(6));
  if (st->conn >= 0) return fail(os_error(kPipeConnected));
  for (;;) {
    if (st->listen < 0) {
      if (auto r = listen_unless_retired(*st); !r) return r;
    }
    auto queued = poll_until(st->listen, POLLIN, Deadline(std::nullopt));
    if (!queued) return fail(std::move(queued.error()));
    // Refuse everyone else before taking the queued client: nobody can slip in behind it.
    ::shutdown(st->listen, SHUT_RD);
    int fd;
    do {
      fd = ::accept4(st->listen, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    ::close(st->listen);
    st->listen = -1;
    if (fd >= 0) {
      st->conn = fd;
      return {};
    }
    // EINVAL: the queue was empty after all; ECONNABORTED: the client left. Listen anew.
    if (errno != EINVAL && errno != ECONNABORTED) return fail(errno_error(errno));
  }
}

Result<void> flush_pipe(const PipeHandle& instance, std::optional<uint64_t> timeout_ms) {
  auto fd = io_fd(instance);
  if (!fd) return fail(std::move(fd.error()));
  if (PipeState* st = instance.state(); st->server && st->promised && st->spare < 0) {
    // While the client takes its answer: the listener after the next one, made ahead.
    Servers& all = servers();
    std::lock_guard guard(all.mutex);
    if (!st->retired && !all.retired.contains(st->leaf)) (void)prepare_spare(*st);
  }
  // Bytes still queued for the client show in the send queue until it reads them. Nothing
  // signals that moment, but the client hangs up right after reading, so wait for the hang-up
  // and look at the queue now and then for a client that stays.
  const Deadline deadline(timeout_ms);
  int pause_ms = 1;
  for (;;) {
    int queued = 0;
    if (::ioctl(*fd, SIOCOUTQ, &queued) != 0) return fail(errno_error(errno));
    if (queued <= 0) return {};
    if (deadline.passed()) return fail(os_error(kPipeTimeout));
    const int left = deadline.poll_ms();
    pollfd p{*fd, POLLRDHUP, 0};
    int r = ::poll(&p, 1, left < 0 ? pause_ms : std::min(left, pause_ms));
    if (r > 0) return {};  // hung up (or failed): nothing more will be read
    if (r < 0 && errno != EINTR) return fail(errno_error(errno));
    pause_ms = std::min(pause_ms * 2, 8);
  }
}

void open_next_instance_early(const PipeHandle& instance) {
  PipeState* st = instance.state();
  if (!st || !st->server || st->listen >= 0) return;
  // Without it, the next instance simply starts from nothing.
  if (listen_unless_retired(*st)) st->promised = true;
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

void retire_pipe_name(std::string_view pipe_name) {
  auto leaf = pipe_leaf(pipe_name);
  if (!leaf) return;
  std::unique_ptr<PipeState> parked;
  {
    Servers& all = servers();
    std::lock_guard guard(all.mutex);
    all.retired.insert(*leaf);
    if (auto node = all.parked.extract(*leaf); !node.empty()) parked = std::move(node.mapped());
    for (PipeState* st : all.live) {
      if (st->leaf == *leaf && !st->retired) {
        remove_instance_files(*st);
        st->retired = true;
      }
    }
    if (parked) {
      remove_instance_files(*parked);
      parked->retired = true;
    }
  }
  // Closing the parked listener turns away a client that was queued on it.
}

}  // namespace vesk::platform
