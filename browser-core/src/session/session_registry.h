#pragma once
// The session registry: the session files in the sessions directory, judged live or stale by
// their heartbeat, pruned, and chosen for a command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "session/session_info.h"

namespace vesk {

/// A session is live while now - lastHeartbeatAt (saturating) is at most this.
inline constexpr uint64_t kLivenessWindowMs = 15'000;
/// Under this lead of the most recently focused session over the next, the default is ambiguous.
inline constexpr uint64_t kDefaultSessionMarginMs = 1'000;

/// The result of one clean-up.
struct SessionCleanupReport {
  uint64_t removedStaleSessions = 0;
  std::vector<std::string> removedSessionIds;
  std::vector<SessionInfo> liveSessions;
};

/// Whether the session is live at `now`.
bool is_live(const SessionInfo& session, uint64_t now);

/// Every readable `*.json` session record, most recently focused first (stable). Damaged files
/// (unreadable, unparsable, or with an id that is not a plain file name) are deleted; a file
/// locked by another process (sharing violation) is skipped and left alone. A missing sessions
/// directory gives an empty list.
Result<std::vector<SessionInfo>> list_sessions();

/// The record of `<sessions>\<session_id>.json`; none when it is missing or cannot be read.
std::optional<SessionInfo> read_session_file(std::string_view session_id);

/// Deletes `<sessions>\<session_id>.json`; a missing file is no error. Refuses an id that is not a
/// plain file name.
Result<void> remove_session_file(std::string_view session_id);

/// Whether the host that wrote the record is known to run still: the process it names runs and,
/// where the record gives its start, started then. A record that names no process gives false.
bool session_host_runs(const SessionInfo& session);

/// Lists the sessions, deletes every stale one's file (errors ignored) and reports.
Result<SessionCleanupReport> cleanup_stale_sessions(uint64_t now);

/// cleanup_stale_sessions of sessions listed before (list_sessions).
SessionCleanupReport cleanup_listed_sessions(std::vector<SessionInfo> sessions, uint64_t now);

/// cleanup_stale_sessions without the report.
Result<void> prune_stale_sessions(uint64_t now);

/// The live sessions of `sessions`, order kept.
std::vector<SessionInfo> retain_live_sessions(std::vector<SessionInfo> sessions, uint64_t now);

/// Chooses the live session with this id (byte for byte), or by the default session rule.
/// Errors begin with "session_not_found:", "extension_disconnected:" or "multiple_sessions:".
Result<SessionInfo> resolve_session(const std::optional<std::string>& session_id);

/// "<id>[ name=<profileName>] profile=<profileId>[ active=<active_page_line>]".
std::string session_candidate_line(const SessionInfo& session);

/// "<id> (<profileId>)" for each session, in order.
std::vector<std::string> session_candidates_with_profile(const std::vector<SessionInfo>& sessions);

}  // namespace vesk
