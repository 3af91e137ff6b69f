#pragma once
// Running a program with a pseudo-terminal as its standard streams, as a person at a terminal
// would: wait for a prompt, type an answer, collect what the terminal showed.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/error.h"

namespace vesk::testing {

struct PtyOutcome {
  std::string screen;  ///< everything written to the terminal, the echoed answer included
  int code = -1;
};

/// Runs `program` with `args` on a new pseudo-terminal (standard input, output and error), types
/// `answer` once `prompt` has appeared (or at once when `prompt` is empty) and waits for the end.
/// `env` changes the inherited environment (nullopt removes a variable). None when the platform
/// has no pseudo-terminal to offer.
std::optional<Result<PtyOutcome>> run_in_pty(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
    const std::filesystem::path& cwd, const std::string& prompt, const std::string& answer);

}  // namespace vesk::testing
