#pragma once
// The host's side of its session: the session file and how the extension's
// messages change the record.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "session/pipe_name.h"
#include "session/session_info.h"

namespace vesk {

/// The host's session file. The first write makes the session folders; later writes make them
/// again only when they find them gone, so a heartbeat costs the file's own calls alone.
class SessionFile {
 public:
  /// Replaces the file of the record atomically, through a temporary file of its own. Errors: those
  /// of the session directories, "failed to write <tmp>", "failed to publish <file>".
  Result<void> write(const SessionInfo& session);

 private:
  bool dirs_made_ = false;
};

/// The launch that started this host's Firefox, from the environment Firefox passed on; none when
/// the variable is unset or is no UUID text.
std::optional<std::string> launch_id_from_env();

/// Names this process and its start in the record, so that a client that cannot open the pipe
/// can tell this host, running, from one that has ended.
void record_host_process(SessionInfo& session);

/// Reads an ActivePageInfo from an event's JSON value (an object or an array; anything else is
/// an error) by the session record rules.
Result<ActivePageInfo> active_page_from_value(const nlohmann::json& value);

/// Applies an event's data: a string "profileId" replaces the profile id; "activePage" null clears
/// the page, a readable page replaces it, anything else clears it. Data that is not an object
/// changes nothing.
void apply_event_data(SessionInfo& session, const nlohmann::json& data);

}  // namespace vesk
