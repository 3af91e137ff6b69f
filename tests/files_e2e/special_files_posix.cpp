/*
 * Implements the special-file helpers with POSIX calls: `mkfifo`, `lstat`, `umask`, and a
 * `posix_spawn` runner that points the child's standard output and error at pipes. `run_into_pipe`
 * either closes the output pipe's reading end before the spawn, or makes the child's writing end
 * non-blocking and holds off reading until the pipe is full or the child hangs up. It then drains
 * standard output, then standard error, and only then waits for the child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "special_files.h"
#include "support/exec_vectors_posix.h"

namespace vesk::testing {

std::optional<std::string> special_files_unsupported() { return std::nullopt; }

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

uint32_t permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  // A path that `lstat` cannot examine gives 07777, which no mode masked with 0777 can equal, so a
  // comparison with 0700 or 0600 fails instead of passing by chance.
  if (::lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

// `umask` returns the previous mask, and children spawned afterwards inherit the new one.
uint32_t set_creation_mask(uint32_t mask) { return ::umask(mask); }

std::string null_device() { return "/dev/null"; }

namespace {

// Reads until end of file, retrying reads interrupted by a signal; any other read error ends the
// loop and returns what was read so far, without reporting it.
std::string read_to_end(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// A normal exit gives its status; death by a signal gives 128 plus the signal number, e.g. SIGKILL
// (9) gives 137.
uint32_t exit_code(int status) {
  return WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                           : 128u + static_cast<uint32_t>(WTERMSIG(status));
}

}  // namespace

std::optional<Outcome> run_into_pipe(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const std::filesystem::path& cwd, const Env& env,
                                     PipeReader reader) {
  const ExecVectors exec(program, args, env);

  int out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; `dup2` clears the flag on descriptors
  // 1 and 2, so only those reach it.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return std::nullopt;
  }
  // With `kGone`, the read end is closed before the spawn, so the child's first write to standard
  // output finds no reader. Otherwise O_NONBLOCK is set on the open file description that the
  // child shares through `dup2`, so its writes to a full pipe return at once instead of blocking.
  if (reader == PipeReader::kGone) {
    ::close(out[0]);
  } else {
    ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input from /dev/null, so the child never waits on the test's own input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, exec.program(), &actions, nullptr, exec.argv(), exec.envp());
  // The parent must close its write ends after the spawn, or `read_to_end` would never see end of
  // file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  Outcome outcome;
  if (spawned == 0 && reader == PipeReader::kLateNonBlocking) {
    // Not a byte is read before the pipe is full and the program has met it so.
    const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
    // Polls every 10 ms, for at most about 30 seconds, until the queued bytes reach the pipe's
    // capacity or the child has hung up; a failing `ioctl` also ends the wait.
    for (int waited = 0; waited < 30'000; waited += 10) {
      int queued = 0;
      struct pollfd ended{out[0], POLLIN, 0};
      if (::ioctl(out[0], FIONREAD, &queued) != 0 || queued >= capacity) break;
      if (::poll(&ended, 1, 0) > 0 && (ended.revents & POLLHUP)) break;  // it wrote all it would
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The extra pause gives the child time to meet the full pipe before any byte is taken from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    outcome.out = read_to_end(out[0]);
  }
  if (reader != PipeReader::kGone) ::close(out[0]);
  // Standard error is drained to its end before `waitpid`.
  if (spawned == 0) outcome.err = read_to_end(err[0]);
  ::close(err[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "cannot run " << program << ": " << spawned;
    return std::nullopt;
  }
  outcome.code = exit_code(status);
  return outcome;
}

}  // namespace vesk::testing
