#pragma once
// The state of a process as Linux shows it in /proc, for tests that wait for a process to stop
// or to become a zombie.

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vesk::testing {

/// The state letter of process `pid` ('R', 'S', 'T' stopped, 'Z' zombie, ...); '?' when it cannot
/// be read (no such process, or no /proc).
inline char process_state(uint32_t pid) {
  const std::string stat =
      platform::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The command name in parentheses may hold anything; the state is the first field after it.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace vesk::testing
