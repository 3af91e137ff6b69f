/*
 * Finds the built programs beside the test binary, builds a child's environment and runs one child
 * to its end with its output captured. isolated_env points home and local app data into the test
 * root and lists outside settings as nullopt so they are removed; with_overrides layers a test's
 * own changes on top. run_program starts the child through start_child, feeds any input, then
 * collects output and exit code.
 */
#include "support/program_run.h"

#include <gtest/gtest.h>

#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/start_child.h"

namespace vesk::testing {

namespace fs = std::filesystem;

fs::path program(const std::string& name) {
  const fs::path exe = platform::current_exe_path().value();
  // The test binary's own extension is reused, so the name gets ".exe" where the test binary has
  // it and stays bare where it has none.
  return exe.parent_path() / (name + exe.extension().string());
}

Env isolated_env(const fs::path& root) {
  return {
      {"HOME", platform::path_to_utf8(root / "home")},
      {"USERPROFILE", platform::path_to_utf8(root / "home")},
      {"HOMEDRIVE", std::nullopt},
      {"HOMEPATH", std::nullopt},
      {"LOCALAPPDATA", platform::path_to_utf8(root / "localappdata")},
      {"CORVANE_CONFIG", std::nullopt},
      {"CORVANE_SESSION_NAME", std::nullopt},
      {"CORVANE_PROFILE", std::nullopt},
      {"CORVANE_SESSION", std::nullopt},
      {"CORVANE_SKILLS_DIR", std::nullopt},
      {"VESK_BROWSER_SKILLS_DIR", std::nullopt},
      {"CORVANE_ALLOWED_DOMAINS", std::nullopt},
      {"CORVANE_ACTION_POLICY", std::nullopt},
      {"CORVANE_CONFIRM_ACTIONS", std::nullopt},
      {"CORVANE_CONFIRM_INTERACTIVE", std::nullopt},
      {"VESK_BROWSER_REQUIRE_INSPECTED_STATE", std::nullopt},
  };
}

Env with_overrides(Env base, const Env& extra) {
  for (const auto& [name, value] : extra) {
    // Every earlier entry of the name goes, so the extra value is the only one and sits last; HOME
    // in both keeps only extra's.
    std::erase_if(base, [&](const auto& entry) { return entry.first == name; });
    base.emplace_back(name, value);
  }
  return base;
}

std::optional<fs::path> installed_firefox() {
  for (const fs::path& candidate : platform::firefox_install_paths()) {
    // The first candidate that exists wins; the order of firefox_install_paths decides.
    if (platform::file_info(candidate)) return candidate;
  }
  return std::nullopt;
}

Outcome run_program(const fs::path& program, const std::vector<std::string>& args,
                    const fs::path& cwd, const Env& env, const std::optional<std::string>& input,
                    uint64_t wait_ms) {
  platform::ProcessOptions o;
  o.program = program;
  o.args = args;
  o.cwd = cwd;
  o.env = env;
  // Without input, standard input is null, so a program that reads it sees end of file at once
  // instead of waiting.
  o.std_in = input ? platform::Stdio::pipe() : platform::Stdio::null();
  o.std_out = platform::Stdio::pipe();
  o.std_err = platform::Stdio::pipe();
  auto child = start_child(o);
  EXPECT_TRUE(child) << (child ? "" : child.error().to_string());
  if (!child) return {};
  if (input) {
    (void)child->write_stdin(*input);
    child->close_stdin();
  }
  // Output is read before waiting, so the child is not left blocked on a full pipe while the test
  // waits for its end.
  auto output = child->read_output();
  auto code = child->wait(wait_ms);
  EXPECT_TRUE(output && code && code->has_value());
  // A timeout leaves the code as nullopt; that too yields the empty outcome.
  if (!output || !code || !code->has_value()) return {};
  return {output->out, output->err, **code};
}

}  // namespace vesk::testing
