#pragma once
// Running the built programs from an end-to-end test.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::testing {

/// Environment changes for a child: nullopt removes the variable.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

/// The built program `name` that sits beside the running test binary.
std::filesystem::path program(const std::string& name);

/// The environment every program of a test sees: home and local app data under `root`, no
/// outside settings.
Env isolated_env(const std::filesystem::path& root);

/// `base` with each variable of `extra` replacing any entry of the same name.
Env with_overrides(Env base, const Env& extra);

/// The Firefox in this machine's install folders (`platform::firefox_install_paths`), which
/// discovery finds whatever PATH and the registry say: none in Wine's prefix, Debian's
/// firefox-esr where it is installed. What needs "no Firefox at all" cannot be shown then.
std::optional<std::filesystem::path> installed_firefox();

struct Outcome {
  std::string out;
  std::string err;
  uint32_t code = 0;
};

/// How long `run_program` waits for a program's end unless told otherwise.
inline constexpr uint64_t kProgramWaitMs = 60'000;

/// Runs `program` in `cwd` with `env`, feeding `input` (or nothing) on its standard input, and
/// waits up to `wait_ms` for its end. A failure to run is a test failure and an empty outcome.
Outcome run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, const Env& env,
                    const std::optional<std::string>& input = std::nullopt,
                    uint64_t wait_ms = kProgramWaitMs);

}  // namespace vesk::testing
