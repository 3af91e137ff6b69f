#pragma once
// Asking hosts who they are: "host_status" on a session's pipe, which the host answers from
// memory. Each ask opens its pipe once and stays open beside the others until its answer comes,
// so a host that takes the call and says nothing holds up none of the others.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pipe.h"
#include "session/session_info.h"

namespace vesk {

/// What came of opening a session's pipe to ask its host.
enum class AskStart {
  kAsked,    ///< opened, and the question written: its answer is awaited
  kNoPipe,   ///< no pipe of that name (its host has ended, or has not made it yet)
  kBusy,     ///< the pipe serves another client: its host is there, and may be asked again
  kRefused,  ///< the pipe cannot be asked (its server is not the current user, say)
};

/// A host's answer.
struct HostAnswer {
  std::string session_id;  ///< the session whose pipe was asked
  /// The host's own record, when it answered with one for that session.
  std::optional<SessionInfo> session;
};

/// The asks standing open. Closing them (destruction) leaves the hosts be.
class HostAsks {
 public:
  /// Opens the pipe of session `session_id` once (no retries) and writes "host_status" to it.
  AskStart ask(const std::string& session_id);
  /// Whether `session_id` was asked and its answer is still awaited.
  bool awaiting(const std::string& session_id) const { return open_.contains(session_id); }
  /// Waits until answers come or the monotonic clock reaches `until`, and gives those that
  /// came, in the order of the session ids; with no ask awaited it waits until `until`. An ask
  /// whose pipe ended without an answer is dropped, and may be asked anew. No answer is read
  /// past `read_deadline`: one begun but unfinished by then is dropped as ended.
  std::vector<HostAnswer> collect(uint64_t until, uint64_t read_deadline);

 private:
  std::map<std::string, platform::PipeHandle> open_;
};

}  // namespace vesk
