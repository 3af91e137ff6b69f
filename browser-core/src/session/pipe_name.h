#pragma once
// The name of a session's pipe, which follows from its session id: the host serves it, and a
// client can find it even when the session file is gone.

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "session/session_info.h"

namespace vesk {

/// `\\.\pipe\vesk-browser-<user hash>-<session id>`, the user hash being the first 6 bytes of the
/// SHA-256 of the current user's SID text in lowercase hex. A SID lookup error comes back unchanged.
Result<std::string> pipe_name_for_session(std::string_view session_id);

/// The pipe a session is served on: the one its record names, else the one its id gives.
Result<std::string> session_pipe_name(const SessionInfo& session);

/// The session ids of the current user's pipes that a host serves (their names follow from the
/// ids as above), in no particular order. Where the system cannot list its pipes, its error.
Result<std::vector<std::string>> list_session_pipe_ids();

/// The pipe name for a known SID text (the part of pipe_name_for_session that needs no OS call).
std::string pipe_name_for_sid(std::string_view sid, std::string_view session_id);

}  // namespace vesk
