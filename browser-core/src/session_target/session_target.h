#pragma once
// The session a command addresses: the default choice, a session id, or a managed profile name.
// The parser produces it, the session calls dispatch on it, and pending confirmations record it
// for their replay.

#include <string>
#include <utility>

namespace vesk {

/// The session a command (or the replay of a pending confirmation) addresses.
struct PendingConfirmationTarget {
  enum class Kind {
    Default,      ///< no --session, --session-name or --profile
    SessionId,    ///< a --session value of session-id shape
    SessionName,  ///< a managed profile name (--session-name, name-shaped --session, --profile)
  };
  Kind kind = Kind::Default;
  std::string value;  ///< the session id or profile name; empty for Default

  static PendingConfirmationTarget default_target() { return {}; }
  static PendingConfirmationTarget session_id(std::string id) {
    return {Kind::SessionId, std::move(id)};
  }
  static PendingConfirmationTarget session_name(std::string name) {
    return {Kind::SessionName, std::move(name)};
  }
  bool operator==(const PendingConfirmationTarget&) const = default;
};

}  // namespace vesk
