#pragma once
// Asking hosts who they are: "host_status" on a session's pipe, which the host answers from
// memory. Each ask opens its pipe once and stays open beside the others until its answer comes;
// answers are gathered from what each pipe has already sent, so a host that takes the call and
// says nothing, or sends its line a byte at a time, holds up none of the others.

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
  kBusy,     ///< every instance of the pipe serves a client: its host is there, at work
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
  /// Whether `session_id` was asked and its whole answer is still awaited.
  bool awaiting(const std::string& session_id) const { return open_.contains(session_id); }
  /// Whether no answer is awaited at all.
  bool idle() const { return open_.empty(); }
  /// Gathers the bytes the asked pipes have sent, without waiting on any one of them, until
  /// answers are complete or the monotonic clock reaches `until`, and gives the complete ones in
  /// the order of the session ids. An answer still unfinished stays awaited and goes on
  /// gathering at the next call; a pipe that ends after some bytes ends its answer there. An ask
  /// whose pipe ended without a byte of answer is dropped, and may be asked anew.
  std::vector<HostAnswer> collect(uint64_t until);

 private:
  struct Open {
    platform::PipeHandle pipe;
    std::string line;  // the answer's bytes so far
  };
  std::map<std::string, Open> open_;
};

}  // namespace vesk
