#pragma once
// The child program for process tests (tests/child_program), which the build puts beside the
// test programs. Tests of other modules use it as a process they may start and end.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

namespace vesk::testing {

/// The child program's path.
inline std::filesystem::path child_program() {
  auto exe = platform::current_exe_path().value();
  return exe.parent_path() / ("vesk_platform_child" + exe.extension().string());
}

/// Starts the child program sleeping for `ms`, its standard streams at the null device.
inline platform::Process start_sleeper(uint64_t ms) {
  platform::ProcessOptions o;
  o.program = child_program();
  o.args = {"sleep", std::to_string(ms)};
  o.std_in = o.std_out = o.std_err = platform::Stdio::null();
  auto p = platform::start_process(o);
  EXPECT_TRUE(p) << p.error().to_string();
  return p ? std::move(*p) : platform::Process();
}

/// Reads the process's standard output up to its first line break, or to its end or a failed
/// read; the text read, the line break included.
inline std::string read_stdout_line(platform::Process& process) {
  std::string line;
  char c = 0;
  while (c != '\n') {
    auto n = process.read_stdout(std::span<char>(&c, 1));
    if (!n || *n == 0) break;
    line += c;
  }
  return line;
}

}  // namespace vesk::testing
