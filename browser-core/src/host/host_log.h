#pragma once
// The host log: `<data dir>\host.log`, one line per event, appended by both host threads.

#include <string_view>

namespace vesk {

/// Appends "<now_ms> <message>\n" to the host log: the file is opened, written once and closed
/// again. Never fails: every failure is swallowed. The path is worked out on the first call.
void append_host_log(std::string_view message);

/// Works the log's path out anew from the data directory. The host's start-up calls it before
/// its pipe thread exists; tests call it after moving LOCALAPPDATA. Not for use while another
/// thread logs.
void locate_host_log();

}  // namespace vesk
