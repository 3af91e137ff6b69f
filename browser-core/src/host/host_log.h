#pragma once
// The host log: `<data dir>\host.log`, one line per event, appended by both host threads.

#include <string_view>

namespace vesk {

/// Appends "<now_ms> <message>\n" to the host log. Never fails: every failure is swallowed.
void append_host_log(std::string_view message);

}  // namespace vesk
