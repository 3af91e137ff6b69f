#pragma once
// Whether a browser still has a host that serves its pipe, asked before a launch ends the
// browser's launcher: its session file may say nothing (a heartbeat late after a pause, the file
// gone) and its host may have been replaced by another of the same browser.

#include <chrono>
#include <optional>
#include <string_view>

#include "launcher_record/launcher_record.h"
#include "session/session_info.h"

namespace vesk {

/// How long a host may take to answer "host_status", which it answers from memory.
inline constexpr std::chrono::seconds kHostProbeReplyLimit{3};

/// What calling a session's pipe with "host_status" tells of its host.
enum class HostReach {
  kGone,      ///< no pipe of the session's name exists: its host has ended
  kAnswered,  ///< the host answered
  kBusy,      ///< the pipe serves another client: the host is there
  kSilent,    ///< the pipe is there, but no answer came within the limit (or it failed)
};

struct HostAnswer {
  HostReach reach = HostReach::kGone;
  /// The host's own record, when it answered with one for this session.
  std::optional<SessionInfo> session;
};

/// Calls the pipe that the session `session_id` is served on (its name follows from the id) with
/// "host_status", waiting `reply_limit` for the answer. Without a pipe name to call (the user's
/// SID unknown) nothing says the host has ended: kSilent.
HostAnswer ask_session_host(std::string_view session_id,
                            std::chrono::milliseconds reply_limit = kHostProbeReplyLimit);

/// What the hosts of the browser that a launcher record names say.
struct BrowserHosts {
  /// A host of the browser that answers (or serves another client): its own record, else what
  /// its session file or the record knows of it.
  std::optional<SessionInfo> answering;
  /// A pipe of the browser is there but gave no answer within the limit.
  bool silent = false;
};

/// Asks every pipe of the user that may belong to the record's browser: the record's session,
/// the sessions whose files carry the record's launch id, and every pipe a host serves. A host
/// belongs to the browser when it is the record's session, or carries the record's launch id, or,
/// for a record without a launch id, has its profile id (never "pending"). A pipe busy with
/// another client is asked again within the limit; one whose host is not known to belong (no
/// answer, and no session file that says so) is passed over.
BrowserHosts find_browser_hosts(const LauncherMetadata& record,
                                std::chrono::milliseconds reply_limit = kHostProbeReplyLimit);

}  // namespace vesk
