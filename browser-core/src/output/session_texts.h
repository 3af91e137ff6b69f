#pragma once
// The texts and JSON values of the session commands: listing, attach and clean-up. Pure: they
// print nothing, and no text ends with a line feed.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "session/session_info.h"
#include "session/session_registry.h"

namespace vesk {

/// The value between single quotes when it contains white space, else unchanged (nothing is
/// escaped).
std::string quote_if_whitespace(std::string_view value);

/// The live-session listing: a count line, the default target (or the ambiguity advice), and
/// one line per session (plus its active page); a fixed sentence when there are none.
std::string session_list_text(const std::vector<SessionInfo>& sessions);
/// {"ambiguousDefault", "defaultSessionId" (null when none or ambiguous), "liveSessions"}.
nlohmann::json session_list_json(const std::vector<SessionInfo>& sessions);

/// "Attached session {id}." with the --session command prefix, and the --session-name prefix
/// when the session has a profile name.
std::string session_attach_text(const SessionInfo& session);
/// {"commandPrefix", "namedCommandPrefix" (only with a profile name), "session"}.
nlohmann::json session_attach_json(const SessionInfo& session);

/// "Removed {n} stale session file(s)." followed by the remaining live sessions.
std::string session_cleanup_text(const SessionCleanupReport& report);
/// {"liveSessions", "removedSessionIds", "removedStaleSessions"}.
nlohmann::json session_cleanup_json(const SessionCleanupReport& report);

}  // namespace vesk
