#pragma once
// Whether a session's host still serves its pipe, asked before a launch ends a browser whose
// session file says nothing (its heartbeat late, or the file gone).

#include <optional>
#include <string_view>

#include "session/session_info.h"

namespace vesk {

/// What calling a session's pipe tells of its host.
struct HostAnswer {
  /// No pipe of the session's name exists: its host has ended.
  bool gone = false;
  /// The host's own record, when it answered "host_status" with one.
  std::optional<SessionInfo> session;
};

/// Calls the pipe that the session `session_id` is served on (its name follows from the id) with
/// "host_status". Only a pipe that is not there is `gone`: a host that answers, a busy pipe and
/// any other failure after the pipe was found all say the host is there.
HostAnswer ask_session_host(std::string_view session_id);

}  // namespace vesk
