/*
 * Builds the texts and JSON values printed by the session commands: the live-session listing,
 * attach and clean-up. The text and JSON listings both take their default target from
 * default_session, so they agree on it, and the clean-up text reuses the listing text for the
 * sessions that remain.
 */
#include <nlohmann/json.hpp>

#include "output/session_texts.h"

#include "text/white_space.h"

namespace vesk {

namespace {

// The default target of a listing: nullptr when there is none or it is ambiguous.
const SessionInfo* default_session(const std::vector<SessionInfo>& sessions) {
  if (sessions.empty()) return nullptr;
  if (sessions.size() == 1) return &sessions[0];
  // Only the first two sessions are compared; when the first focused earlier, the unsigned
  // subtraction would wrap, so the lead is clamped to 0 and the default is ambiguous.
  const uint64_t first = sessions[0].lastFocusedAt;
  const uint64_t second = sessions[1].lastFocusedAt;
  const uint64_t lead = first > second ? first - second : 0;
  // Per the tests, 11000 against 10000 (lead 1000) picks the first session, while 10999 against
  // 10000 (lead 999) is ambiguous.
  return lead < kDefaultSessionMarginMs ? nullptr : &sessions[0];
}

nlohmann::json session_values(const std::vector<SessionInfo>& sessions) {
  nlohmann::json values = nlohmann::json::array();
  for (const SessionInfo& s : sessions) values.push_back(serialize_session_info(s));
  return values;
}

}  // namespace

std::string quote_if_whitespace(std::string_view value) {
  // Nothing is escaped, so a value holding an apostrophe and white space is wrapped as it stands.
  if (!contains_white_space(value)) return std::string(value);
  std::string out = "'";
  out += value;
  out += '\'';
  return out;
}

std::string session_list_text(const std::vector<SessionInfo>& sessions) {
  if (sessions.empty()) {
    return "No live vesk-browser Firefox sessions. Run `vesk-browser open <url>` to auto-launch "
           "the default profile or `vesk-browser launch` to start Firefox.";
  }
  std::string out = std::to_string(sessions.size()) + " live vesk-browser session(s):";
  if (const SessionInfo* chosen = default_session(sessions)) {
    out += "\nDefault target: " + chosen->sessionId;
  } else {
    out += "\nDefault target: ambiguous; use `--session <id>` with one of the sessions below.";
  }
  for (const SessionInfo& s : sessions) {
    out += "\n- " + s.sessionId;
    // The profile name is printed raw, spaces included, unlike the quoted form in the attach text.
    if (s.profileName) out += " name=" + *s.profileName;
    out += " profile=" + s.profileId;
    out += " extension=" + s.extensionVersion;
    out += " heartbeat=" + std::to_string(s.lastHeartbeatAt);
    out += " focused=" + std::to_string(s.lastFocusedAt);
    if (s.activePage) out += "\n  active: " + active_page_line(*s.activePage);
  }
  return out;
}

nlohmann::json session_list_json(const std::vector<SessionInfo>& sessions) {
  const SessionInfo* chosen = default_session(sessions);
  nlohmann::json out = nlohmann::json::object();
  // Ambiguity needs at least two sessions: zero sessions give false with a null default, and one
  // session is always the default.
  out["ambiguousDefault"] = sessions.size() >= 2 && chosen == nullptr;
  out["defaultSessionId"] = chosen ? nlohmann::json(chosen->sessionId) : nlohmann::json(nullptr);
  out["liveSessions"] = session_values(sessions);
  return out;
}

std::string session_attach_text(const SessionInfo& session) {
  std::string out = "Attached session " + session.sessionId + ".\nUse: vesk-browser --session " +
                    session.sessionId + " <command>";
  if (session.profileName) {
    out += "\nReusable profile: vesk-browser --session-name " +
           quote_if_whitespace(*session.profileName) + " <command>";
  }
  return out;
}

nlohmann::json session_attach_json(const SessionInfo& session) {
  nlohmann::json out = nlohmann::json::object();
  out["commandPrefix"] = "vesk-browser --session " + session.sessionId;
  if (session.profileName) {
    out["namedCommandPrefix"] =
        "vesk-browser --session-name " + quote_if_whitespace(*session.profileName);
  }
  out["session"] = serialize_session_info(session);
  return out;
}

std::string session_cleanup_text(const SessionCleanupReport& report) {
  // Only a count of exactly 1 is singular; 0 reads "0 stale session files.".
  std::string out = "Removed " + std::to_string(report.removedStaleSessions) + " stale " +
                    (report.removedStaleSessions == 1 ? "session file." : "session files.");
  if (!report.liveSessions.empty()) {
    out += '\n';
    // The listing's empty-case sentence is never reached here, since an empty list takes the other
    // branch.
    out += session_list_text(report.liveSessions);
  } else {
    out += "\nNo live vesk-browser Firefox sessions remain.";
  }
  return out;
}

nlohmann::json session_cleanup_json(const SessionCleanupReport& report) {
  nlohmann::json out = nlohmann::json::object();
  out["liveSessions"] = session_values(report.liveSessions);
  // removedSessionIds goes out as a JSON array, in the report's order.
  out["removedSessionIds"] = report.removedSessionIds;
  out["removedStaleSessions"] = report.removedStaleSessions;
  return out;
}

}  // namespace vesk
