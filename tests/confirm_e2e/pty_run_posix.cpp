/*
 * Opens a pseudo-terminal pair and forks. The child makes the slave side its controlling terminal
 * and all three standard streams, then runs the program. The parent reads the master side, types
 * the answer once the prompt appears, and collects the screen until the child's side closes or
 * sixty seconds pass.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "pty_run.h"
#include "support/exec_vectors_posix.h"

namespace vesk::testing {

std::optional<Result<PtyOutcome>> run_in_pty(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
    const std::filesystem::path& cwd, const std::string& prompt, const std::string& answer) {
  // Everything the child needs is made before fork: the test process has other threads.
  const ExecVectors exec(program, args, env);
  const std::string cwd_text = cwd.string();

  // O_CLOEXEC keeps the master out of the executed program; O_NOCTTY stops the test process from
  // taking the terminal as its own.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    return Result<PtyOutcome>(fail("posix_openpt failed: " + std::string(std::strerror(errno))));
  }
  const std::string slave_name = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(master);
    return Result<PtyOutcome>(fail("fork failed"));
  }
  // setsid drops the inherited controlling terminal, so opening the slave without O_NOCTTY makes
  // it this new session's terminal.
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    // 126 marks a setup failure before exec and 127 an execve that returned.
    if (slave < 0) ::_exit(126);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (slave > 2) ::close(slave);
    if (::chdir(cwd_text.c_str()) != 0) ::_exit(126);
    ::execve(exec.program(), exec.argv(), exec.envp());
    ::_exit(127);
  }

  PtyOutcome outcome;
  bool answered = prompt.empty();
  if (answered) (void)!::write(master, answer.data(), answer.size());
  const uint64_t deadline = platform::monotonic_ms() + 60'000;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const uint64_t now = platform::monotonic_ms();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(&p, 1, static_cast<int>(deadline - now));
    // A timeout or an interrupted poll loops back to the deadline check, which kills the child
    // once time is up.
    if (ready <= 0) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO: the child closed its side of the terminal
    outcome.screen.append(buf, static_cast<size_t>(n));
    // The whole screen so far is searched, so a prompt split across two reads is still found.
    if (!answered && outcome.screen.find(prompt) != std::string::npos) {
      answered = true;
      (void)!::write(master, answer.data(), answer.size());
    }
  }
  ::close(master);
  int status = 0;
  // A child ended by a signal, the SIGKILL above included, leaves code at -1.
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
  return Result<PtyOutcome>(std::move(outcome));
}

}  // namespace vesk::testing
