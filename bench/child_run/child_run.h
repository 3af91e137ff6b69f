#pragma once
// A program run to its end as a child process (POSIX), with what a bench measures of it: its exit
// code, the wall time from before it started until it was reaped, and its resource use.

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::bench {

struct ChildRun {
  /// Its exit code; 127 when the program could not be started, -1 when a signal ended it.
  int exit_code = -1;
  double wall_ms = 0;
  rusage usage{};
};

/// Where the child's standard input comes from and in which folder it runs; its standard output
/// and error go to the null device.
struct ChildSetup {
  std::filesystem::path stdin_file = "/dev/null";
  std::optional<std::filesystem::path> cwd{};
};

/// Runs `argv` (the program's path first) to its end; none when no child could be made or
/// reaped.
std::optional<ChildRun> run_child(const std::vector<std::string>& argv,
                                  const ChildSetup& setup = {});

/// The processor time, user and system, of a resource use, in ms.
double cpu_ms(const rusage& usage);

}  // namespace vesk::bench
