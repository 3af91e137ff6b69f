#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/backend_state_delete.h"
#include "platform/platform.h"
#include "platform/posix/posix_util.h"
#include "platform/process.h"
#include "text/decimal.h"

extern char** environ;

namespace vesk::platform {

struct OsFileState {
  int fd = -1;
  ~OsFileState() {
    if (fd >= 0) ::close(fd);
  }
};

struct ProcessState {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // our ends of the pipes
  std::optional<uint32_t> exit_code;
  ~ProcessState() {
    for (int fd : {in, out, err}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

template struct StateDeleter<OsFileState>;
template struct StateDeleter<ProcessState>;

Result<OsFile> OsFile::duplicate() const {
  if (!state_) return fail(os_error(6));
  int fd = ::fcntl(state_->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(detail::errno_error(errno));
  auto st = std::make_unique<OsFileState>();
  st->fd = fd;
  return OsFile(std::move(st));
}

Result<OsFile> open_append_file(const std::filesystem::path& path) {
  auto fd = detail::open_creating_private(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (!fd) return fail(std::move(fd.error()));
  auto st = std::make_unique<OsFileState>();
  st->fd = *fd;
  return OsFile(std::move(st));
}

namespace {

using detail::errno_error;

// Writes to a pipe whose reader has gone without raising SIGPIPE, whatever the process's
// disposition: the signal is blocked for this thread and a pending one taken back.
Result<void> write_all_fd(int fd, std::string_view bytes) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  Result<void> result;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (err == EPIPE) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
          struct timespec zero{};
          sigtimedwait(&pipe_set, nullptr, &zero);
        }
      }
      result = fail(errno_error(err));
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

Result<size_t> read_fd(int fd, std::span<char> out) {
  if (fd < 0) return size_t{0};
  return detail::read_retrying(fd, out.data(), out.size());
}

uint32_t status_code(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128 + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

// The inherited environment with the changes applied.
std::vector<std::string> child_environment(const ProcessOptions& o) {
  std::map<std::string, std::optional<std::string>> changes(o.env.begin(), o.env.end());
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name)) continue;
    out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

class FdCloser {
 public:
  ~FdCloser() {
    for (int fd : fds_) ::close(fd);
  }
  void add(int fd) { fds_.push_back(fd); }

 private:
  std::vector<int> fds_;
};

}  // namespace

Result<Process> start_process(const ProcessOptions& o) {
  auto state = std::make_unique<ProcessState>();
  FdCloser child_ends;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  struct ActionsGuard {
    posix_spawn_file_actions_t* a;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
  } actions_guard{&actions};

  const std::pair<const Stdio*, int> streams[] = {{&o.std_in, 0}, {&o.std_out, 1}, {&o.std_err, 2}};
  for (auto [spec, target] : streams) {
    switch (spec->mode) {
      case Stdio::Mode::kInherit:
        break;
      case Stdio::Mode::kNull:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_RDWR, 0);
        break;
      case Stdio::Mode::kFile:
        if (!spec->file || !spec->file->state()) return fail(os_error(6));
        posix_spawn_file_actions_adddup2(&actions, spec->file->state()->fd, target);
        break;
      case Stdio::Mode::kPipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno_error(errno));
        int child_end = target == 0 ? fds[0] : fds[1];
        int our_end = target == 0 ? fds[1] : fds[0];
        child_ends.add(child_end);
        (target == 0 ? state->in : target == 1 ? state->out : state->err) = our_end;
        posix_spawn_file_actions_adddup2(&actions, child_end, target);
        break;
      }
    }
  }
  // Nothing of ours but the three standard streams reaches the child, whatever a descriptor's
  // close-on-exec flag says.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (o.cwd) posix_spawn_file_actions_addchdir_np(&actions, o.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct AttrGuard {
    posix_spawnattr_t* a;
    ~AttrGuard() { posix_spawnattr_destroy(a); }
  } attr_guard{&attr};
  // The child starts with default signal handling, whatever this process ignores.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (o.detached) {
    flags |= POSIX_SPAWN_SETSID;  // leads its session, and so a process group of its own
  } else if (o.launcher_tree) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> args;
  args.push_back(o.program.string());
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int rc = o.program.native().find('/') == std::string::npos
               ? posix_spawnp(&pid, o.program.c_str(), &actions, &attr, argv.data(), envp.data())
               : posix_spawn(&pid, o.program.c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc != 0) return fail(errno_error(rc));
  state->pid = pid;
  return Process(std::move(state));
}

uint32_t Process::pid() const { return state_ ? static_cast<uint32_t>(state_->pid) : 0; }

Result<void> Process::write_stdin(std::string_view bytes) {
  if (!state_ || state_->in < 0) return fail(os_error(6));
  return write_all_fd(state_->in, bytes);
}

void Process::close_stdin() {
  if (state_ && state_->in >= 0) {
    ::close(state_->in);
    state_->in = -1;
  }
}

Result<size_t> Process::read_stdout(std::span<char> out) {
  if (!state_) return fail(os_error(6));
  return read_fd(state_->out, out);
}

Result<size_t> Process::read_stderr(std::span<char> out) {
  if (!state_) return fail(os_error(6));
  return read_fd(state_->err, out);
}

Result<std::optional<uint32_t>> Process::wait(std::optional<uint64_t> timeout_ms) {
  if (!state_) return fail(os_error(6));
  if (state_->exit_code) return state_->exit_code;
  auto reap = [&](int options) -> Result<bool> {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(state_->pid, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return fail(errno_error(errno));
    if (r == 0) return false;
    state_->exit_code = status_code(status);
    return true;
  };
  if (!timeout_ms) {
    if (auto r = reap(0); !r) return fail(std::move(r.error()));
    return state_->exit_code;
  }
  uint64_t deadline = monotonic_ms() + *timeout_ms;
  // A pidfd becomes readable when the child ends; without one, poll every few ms.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, state_->pid, 0));
  for (;;) {
    auto done = reap(WNOHANG);
    if (!done || *done) {
      if (pidfd >= 0) ::close(pidfd);
      if (!done) return fail(std::move(done.error()));
      return state_->exit_code;
    }
    uint64_t now = monotonic_ms();
    if (now >= deadline) break;
    int wait_ms = static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, wait_ms);
    } else {
      sleep_ms(static_cast<uint64_t>(std::min(wait_ms, 5)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return std::optional<uint32_t>();
}

Result<void> Process::terminate() {
  if (!state_) return fail(os_error(6));
  if (state_->exit_code) return {};
  if (::kill(state_->pid, SIGKILL) != 0) return fail(errno_error(errno));
  return {};
}

namespace {
// Process ids that kill() would read as a process group or as every process.
bool usable_pid(uint32_t pid) { return pid != 0 && pid <= static_cast<uint32_t>(INT_MAX); }

// The fields of /proc/<pid>/stat that tell a running process and when it started.
struct ProcStat {
  char state = '?';
  uint64_t start_ticks = 0;  // clock ticks after boot, on the boot-time clock
};

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name in parentheses may hold anything; the fields after it are plain words:
  // the state first, the start time the 20th.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcStat stat;
  std::string field;
  if (!(fields >> stat.state)) return std::nullopt;
  for (int i = 1; i < 20 && (fields >> field); ++i) {
  }
  if (!fields) return std::nullopt;
  const std::optional<uint64_t> ticks = parse_decimal_u64(field);
  if (!ticks) return std::nullopt;
  stat.start_ticks = *ticks;
  return stat;
}

// Whether the process of this stat has ended. Its first thread shows as a zombie as soon as that
// thread ends, while the process's other threads may still run and hold its files and sockets;
// Windows counts a process as ended only once all of them are gone.
bool has_ended(pid_t pid, const ProcStat& stat) {
  if (stat.state != 'Z') return false;
  DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!tasks) return true;  // reaped meanwhile
  size_t threads = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  ::closedir(tasks);
  return threads <= 1;
}

// The boot's id, so that clock ticks from boot name one moment of one boot.
std::optional<std::string> boot_id() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(file, id) || id.empty()) return std::nullopt;
  return id;
}

std::optional<std::string> stamp_of(const std::optional<ProcStat>& stat) {
  auto boot = boot_id();
  if (!stat || !boot) return std::nullopt;
  return *boot + "/" + std::to_string(stat->start_ticks);
}

}  // namespace

std::optional<std::string> Process::start_stamp() const {
  // Our child stays ours until it is waited for, so its pid cannot name another process.
  if (!state_ || state_->exit_code) return std::nullopt;
  return stamp_of(read_proc_stat(state_->pid));
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

bool is_process_alive(uint32_t pid) {
  if (!usable_pid(pid)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;  // gone, or another user's
  // A child that ended but was not reaped yet has exited, as far as Windows is concerned.
  auto stat = read_proc_stat(static_cast<pid_t>(pid));
  return !stat || !has_ended(static_cast<pid_t>(pid), *stat);
}

void terminate_process(uint32_t pid) {
  if (usable_pid(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

struct OpenedProcessState {
  pid_t pid = -1;
  int pidfd = -1;
  ~OpenedProcessState() {
    if (pidfd >= 0) ::close(pidfd);
  }
};

template struct StateDeleter<OpenedProcessState>;

namespace {

// PIDFD_SIGNAL_PROCESS_GROUP (Linux 6.9): the signal goes to the group the process leads.
constexpr unsigned kSignalProcessGroup = 1u << 2;

int pidfd_signal(int pidfd, int sig, unsigned flags) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, flags));
}

// The stat of the pidfd's process: read by pid, then confirmed by a signal check through the
// pidfd (while the process exists, even as a zombie, no other one can have its pid).
std::optional<ProcStat> opened_stat(const OpenedProcessState& state) {
  auto stat = read_proc_stat(state.pid);
  if (!stat || pidfd_signal(state.pidfd, 0, 0) != 0) return std::nullopt;
  return stat;
}

}  // namespace

std::optional<OpenedProcess> open_process(uint32_t pid) {
  if (!usable_pid(pid)) return std::nullopt;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (pidfd < 0) return std::nullopt;
  auto state = std::make_unique<OpenedProcessState>();
  state->pid = static_cast<pid_t>(pid);
  state->pidfd = pidfd;
  OpenedProcess opened(std::move(state));
  if (!opened.running()) return std::nullopt;
  return opened;
}

bool OpenedProcess::running() const {
  auto stat = opened_stat(*state_);
  // A zombie has ended; a process of another user refuses the signal check.
  return stat && !has_ended(state_->pid, *stat);
}

std::optional<uint64_t> OpenedProcess::start_time_ms() const {
  auto stat = opened_stat(*state_);
  const long hz = ::sysconf(_SC_CLK_TCK);
  timespec boot{};
  if (!stat || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return std::nullopt;
  // The start lies this long before now; /proc/stat's boot time would be whole seconds only.
  const uint64_t since_boot_ms = static_cast<uint64_t>(boot.tv_sec) * 1000 +
                                 static_cast<uint64_t>(boot.tv_nsec) / 1'000'000;
  const uint64_t started_ms = stat->start_ticks / static_cast<uint64_t>(hz) * 1000 +
                              stat->start_ticks % static_cast<uint64_t>(hz) * 1000 /
                                  static_cast<uint64_t>(hz);
  const uint64_t age = since_boot_ms > started_ms ? since_boot_ms - started_ms : 0;
  const uint64_t now = wall_clock_ms();
  return now > age ? now - age : 0;
}

std::optional<std::string> OpenedProcess::start_stamp() const {
  return stamp_of(opened_stat(*state_));
}

void OpenedProcess::end_tree() {
  const pid_t pid = state_->pid;
  if (::getpgid(pid) == pid) {
    if (pidfd_signal(state_->pidfd, SIGKILL, kSignalProcessGroup) == 0) return;
    // Kernels before 6.9: the group by its id, which the leader (alive a moment ago, per its
    // pidfd) keeps from being reused while any member is left.
    if (errno == EINVAL && pidfd_signal(state_->pidfd, 0, 0) == 0) {
      ::kill(-pid, SIGKILL);
      return;
    }
  }
  pidfd_signal(state_->pidfd, SIGKILL, 0);
}

bool OpenedProcess::wait_ended(uint64_t timeout_ms) {
  // The pidfd turns readable when the process ends.
  const uint64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    if (!running()) return true;
    const uint64_t now = monotonic_ms();
    if (now >= deadline) return false;
    pollfd p{state_->pidfd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)));
  }
}

}  // namespace vesk::platform
