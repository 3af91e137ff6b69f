#pragma once
// The one temporary home and data folder of a test.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace vesk::testing {

/// Test fixture: a fresh folder for the running test holding "home", "work" and "localappdata".
/// While the test runs, this process has the environment of `isolated_env(root())` (HOME,
/// USERPROFILE and LOCALAPPDATA point into the folder, outside settings are removed); the old
/// values come back afterwards and the folder is deleted with everything in it.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  /// The working folder of the programs a test runs.
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path local_app_data() const { return root_ / "localappdata"; }
  /// `<local app data>\vesk-browser`, the programs' data folder (not created).
  std::filesystem::path data() const { return local_app_data() / "vesk-browser"; }

  /// The environment of a program the test starts: `isolated_env(root())` with `extra` on top.
  Env program_env(const Env& extra = {}) const;
  /// Runs the built vesk-browser in `work()` with `program_env(extra)`, feeding `input`, and
  /// waits up to `wait_ms` for its end.
  Outcome run_cli(const std::vector<std::string>& args, const Env& extra = {},
                  const std::optional<std::string>& input = std::nullopt,
                  uint64_t wait_ms = kProgramWaitMs) const;

 private:
  std::filesystem::path root_;
  Env saved_;
};

}  // namespace vesk::testing
