#pragma once
// The session record a host publishes in its session file, and its JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "json/json_reader.h"

namespace vesk {

/// The page the extension last reported as active.
struct ActivePageInfo {
  std::string agentId;
  std::optional<std::string> label;
  std::optional<std::string> title;
  std::optional<std::string> url;
  uint64_t tabId = 0;
  uint64_t windowId = 0;
  uint64_t updatedAt = 0;

  bool operator==(const ActivePageInfo&) const = default;
};

/// One live host's session record (the content of a session file).
struct SessionInfo {
  std::string sessionId;
  std::optional<std::string> profileName;
  std::string profileId;
  std::string pipeName;
  std::string extensionId;
  std::string extensionVersion;
  uint64_t startedAt = 0;
  uint64_t lastHeartbeatAt = 0;
  uint64_t lastFocusedAt = 0;
  std::optional<ActivePageInfo> activePage;
  /// The launch whose Firefox started the host, when one did. Kept in the session file only (as
  /// "launchId", after the other keys): the record's generic value and its array form know
  /// nothing of it.
  std::optional<std::string> launchId;
  /// The host's process and its start as the system keeps it (`OpenedProcess::start_stamp`),
  /// which tell a host that has ended from one whose pipe a client could not open. Kept in the
  /// session file only, as "hostPid" and "hostStart" after "launchId".
  std::optional<uint32_t> hostPid;
  std::optional<std::string> hostStart;

  bool operator==(const SessionInfo&) const = default;
};

/// Generic JSON value of the record (keys print in ascending order); absent optionals left out.
nlohmann::json serialize_session_info(const SessionInfo& session);
nlohmann::json serialize_active_page(const ActivePageInfo& page);

/// The record with its keys in declared order, absent optionals left out (for embedding in
/// other declared-order output).
nlohmann::ordered_json session_info_ordered(const SessionInfo& session);
nlohmann::ordered_json write_active_page(const ActivePageInfo& page);

/// The session-file text: pretty JSON in declared order, `indent` spaces per level, then
/// "launchId", "hostPid" and "hostStart" when there are; no newline at the end. Fails only when a
/// text field is not valid UTF-8.
Result<std::string> write_session_info_pretty(const SessionInfo& session, int indent = 2);

/// One-line text of a page: agentId, " (label)", " <title or url>", " - <url>" when it differs.
std::string active_page_line(const ActivePageInfo& page);

/// Reads a whole session file's text (object or 10-element array form; strict reader rules). An
/// object's "launchId" and "hostStart" are read when they are strings, its "hostPid" when it is
/// an integer within u32; any other value of them is left unread.
Result<SessionInfo> parse_session_info(std::string_view text);
/// The `activePage` member: null gives absent, anything else goes to parse_active_page.
Result<std::optional<ActivePageInfo>> parse_optional_active_page(const json::Node& node);
/// An `ActivePageInfo` (object or 7-element array form).
Result<ActivePageInfo> parse_active_page(const json::Node& node);

}  // namespace vesk
