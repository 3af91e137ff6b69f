#pragma once
// The fake Firefox and npx program (tests/fake_firefox), which the build puts beside the test
// programs, and the notes it leaves of each start.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/process.h"
#include "support/wait_until.h"

namespace vesk::testing {

/// Copies the fake program to `to` (any name: "firefox", "firefox.exe", "npx", "node.exe"),
/// keeping it executable.
inline void install_fake_firefox(const std::filesystem::path& to) {
  const std::filesystem::path self = platform::current_exe_path().value();
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(self.parent_path() / ("vesk_fake_firefox" + self.extension().string()),
                             to, std::filesystem::copy_options::overwrite_existing);
}

/// The starts noted in the log that VESK_FAKE_FIREFOX_LOG named, in order.
inline std::vector<nlohmann::json> fake_firefox_starts(const std::filesystem::path& log) {
  std::vector<nlohmann::json> starts;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) starts.push_back(nlohmann::json::parse(line));
  return starts;
}

/// The arguments a start noted for npx: on Windows node.exe runs npx-cli.js for it, which comes
/// first and is left out here.
inline std::vector<std::string> fake_npx_args(const nlohmann::json& start) {
  auto args = start["args"].get<std::vector<std::string>>();
  if (!args.empty() && args.front().ends_with("npx-cli.js")) args.erase(args.begin());
  return args;
}

/// Waits until the process is gone; false when it still runs after `ms`.
inline bool process_gone_within(uint32_t pid, uint64_t ms) {
  return wait_until([pid] { return !platform::is_process_alive(pid); }, ms);
}

/// Ends every fake started that the log noted that still runs (and `more`), and waits until
/// each is gone. A noted start whose id now names another process (ids are reused, under Wine
/// within moments) is left alone: it would be another test's program.
inline void end_fake_firefox_starts(const std::filesystem::path& log,
                                    std::vector<uint32_t> more = {}) {
  for (const auto& start : fake_firefox_starts(log)) {
    const uint32_t pid = start["pid"].get<uint32_t>();
    // Held open while it is ended, so that its id cannot pass to another process meanwhile.
    const auto running = platform::open_process(pid);
    if (!running) continue;
    if (start["stamp"].is_string() && running->start_stamp() != start["stamp"].get<std::string>()) {
      continue;
    }
    platform::terminate_process(pid);
    EXPECT_TRUE(process_gone_within(pid, 30000)) << "pid " << pid;
  }
  for (uint32_t pid : more) {
    platform::terminate_process(pid);
    EXPECT_TRUE(process_gone_within(pid, 30000)) << "pid " << pid;
  }
}

}  // namespace vesk::testing
