/*
 * Builds pipe names from a hash of the current user's SID plus the session id, so a client can
 * compute a host's pipe without its session file. list_session_pipe_ids reverses this: it lists
 * pipes under the user's prefix and strips the prefix to get session ids. session_pipe_name
 * prefers a name stored in the record.
 */
#include "session/pipe_name.h"

#include <utility>

#include "encoding/uuid.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk {

namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// The name of a session's pipe up to its session id.
std::string pipe_leaf_prefix(std::string_view sid) {
  // Twelve hex characters are the first 6 bytes of the SHA-256, which keeps each user's pipes
  // under a separate prefix.
  return "vesk-browser-" + platform::sha256_hex(sid).substr(0, 12) + "-";
}

}  // namespace

std::string pipe_name_for_sid(std::string_view sid, std::string_view session_id) {
  return std::string(kPipePrefix) + pipe_leaf_prefix(sid) + std::string(session_id);
}

Result<std::string> session_pipe_name(const SessionInfo& session) {
  // A stored name needs no SID lookup; an empty one falls back to the computed name.
  if (!session.pipeName.empty()) return session.pipeName;
  return pipe_name_for_session(session.sessionId);
}

Result<std::vector<std::string>> list_session_pipe_ids() {
  auto sid = platform::current_user_sid();
  if (!sid) return fail(std::move(sid.error()));
  const std::string prefix = pipe_leaf_prefix(*sid);
  auto pipes = platform::list_pipes(prefix);
  if (!pipes) return fail(std::move(pipes.error()));
  std::vector<std::string> ids;
  for (const std::string& name : *pipes) {
    // Hosts name their sessions with UUIDs; other names under the prefix are no host's.
    const std::string_view id = std::string_view(name).substr(kPipePrefix.size() + prefix.size());
    // Leaves that are not UUID text are skipped.
    if (is_uuid_text(id)) ids.emplace_back(id);
  }
  return ids;
}

Result<std::string> pipe_name_for_session(std::string_view session_id) {
  auto sid = platform::current_user_sid();
  if (!sid) return fail(std::move(sid.error()));
  return pipe_name_for_sid(*sid, session_id);
}

}  // namespace vesk
