/*
 * Starts a program with fork and execv, with standard input from a chosen file and output and
 * error at the null device. It then reaps the program with wait4, which gives both its exit status
 * and its resource use, and times the whole span on the steady clock. cpu_ms adds that use's user
 * and system time.
 */
#include "child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace vesk::bench {

std::optional<ChildRun> run_child(const std::vector<std::string>& argv,
                                  const ChildSetup& setup) {
  // Made before the fork: the child only calls what is safe between fork and exec.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(setup.stdin_file.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_RDWR);
    if (in < 0 || null < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (!setup.cwd || ::chdir(setup.cwd->c_str()) == 0) ::execv(args[0], args.data());
    ::_exit(127);
  }
  ChildRun run;
  int status = 0;
  if (pid < 0 || ::wait4(pid, &status, 0, &run.usage) != pid) return std::nullopt;
  run.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // A child ended by a signal has no exit status, so it gets -1. A 127 from the child's _exit
  // means open, chdir or execv failed.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double cpu_ms(const rusage& usage) {
  const auto ms = [](const timeval& t) {
    // For example, 2 s and 500000 µs give 2000 + 500 = 2500 ms.
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace vesk::bench
