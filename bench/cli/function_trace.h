#pragma once
// The functions a run of a statically linked, position-dependent x86-64 program enters, in the
// order it first enters them: the program runs under ptrace with a breakpoint on the first byte
// of every function in its symbol table, each taken out the first time it is hit. Threads and
// the children it forks are followed until they start another program.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vesk::bench {

class FunctionTrace {
 public:
  /// Reads the program's function symbols; exits the process with a message when it cannot.
  explicit FunctionTrace(std::filesystem::path program);

  struct Result {
    std::vector<std::string> entered;  ///< symbol names, in first-entry order
    int exit_code = 0;                 ///< 128 + N when ended by signal N
  };
  /// Runs the program with `args`, its standard streams at the null device.
  Result run(const std::vector<std::string>& args) const;

 private:
  std::filesystem::path program_;
  std::map<uint64_t, std::string> functions_;  ///< entry address -> one of its names
};

}  // namespace vesk::bench
