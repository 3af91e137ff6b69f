/*
 * Builds and reads the JSON forms of a session record and its active page from one field-list
 * lambda per record. The same lambda goes to both json::write_fields and json::read_fields, so
 * keys and their order match on both paths. Writers are templated on the JSON kind: nlohmann::json
 * sorts keys, while ordered_json keeps declared order. launchId, hostPid and hostStart belong to
 * the session file alone: they are appended after the declared keys on write, and picked from the
 * parsed node on read only after the strict read has succeeded.
 */
#include "session/session_info.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "json/record_fields.h"

namespace vesk {

namespace {

// The records' fields in declared order; the readers and the writers all run from them. An
// absent optional is left out.
constexpr auto kActivePageFields = [](auto& f, auto& page) {
  f.required("agentId", page.agentId);
  f.optional("label", page.label);
  f.optional("title", page.title);
  f.optional("url", page.url);
  f.required("tabId", page.tabId);
  f.required("windowId", page.windowId);
  f.required("updatedAt", page.updatedAt);
};

template <class J>
J page_value(const ActivePageInfo& page) {
  return json::write_fields<J>(page, json::Absent::kLeftOut, kActivePageFields);
}

// `write_page` writes the active page as the session's JSON kind wants it.
template <class WritePage>
auto session_fields(WritePage write_page) {
  return [write_page](auto& f, auto& s) {
    f.required("sessionId", s.sessionId);
    f.optional("profileName", s.profileName);
    f.required("profileId", s.profileId);
    f.required("pipeName", s.pipeName);
    f.required("extensionId", s.extensionId);
    f.required("extensionVersion", s.extensionVersion);
    f.required("startedAt", s.startedAt);
    f.required("lastHeartbeatAt", s.lastHeartbeatAt);
    f.required("lastFocusedAt", s.lastFocusedAt);
    // The nested page goes through a codec. Reading uses parse_optional_active_page, so a null
    // member gives an absent page. Writing uses whichever `write_page` the caller passed.
    f.optional("activePage", s.activePage, json::Codec{parse_optional_active_page, write_page});
  };
}

template <class J>
J session_value(const SessionInfo& session) {
  // page_value<J> is the writer here, so the nested activePage is built as the same JSON kind as
  // the outer record; for nlohmann::json its keys sort too.
  return json::write_fields<J>(session, json::Absent::kLeftOut, session_fields(page_value<J>));
}

}  // namespace

nlohmann::json serialize_session_info(const SessionInfo& session) {
  return session_value<nlohmann::json>(session);
}

nlohmann::json serialize_active_page(const ActivePageInfo& page) {
  return page_value<nlohmann::json>(page);
}

nlohmann::ordered_json session_info_ordered(const SessionInfo& session) {
  return session_value<nlohmann::ordered_json>(session);
}

nlohmann::ordered_json write_active_page(const ActivePageInfo& page) {
  return page_value<nlohmann::ordered_json>(page);
}

Result<std::string> write_session_info_pretty(const SessionInfo& session, int indent) {
  nlohmann::ordered_json value = session_info_ordered(session);
  // These are set on the ordered value after all declared fields, so they print last and in this
  // order; serialize_session_info and session_info_ordered never add them.
  if (session.launchId) value["launchId"] = *session.launchId;
  if (session.hostPid) value["hostPid"] = *session.hostPid;
  if (session.hostStart) value["hostStart"] = *session.hostStart;
  return with_context(json::dump_strict(value, indent), "failed to encode JSON");
}

std::string active_page_line(const ActivePageInfo& page) {
  std::string line = page.agentId;
  if (page.label) line += " (" + *page.label + ")";
  std::string shown;
  if (page.title && !page.title->empty()) {
    shown = *page.title;
  } else if (page.url) {
    shown = *page.url;
  }
  if (!shown.empty()) line += " " + shown;
  // The url is added only when it differs from what was shown. Title "same" with url "same" gives
  // just "t1 same", and an empty url adds nothing when nothing was shown.
  if (page.url && *page.url != shown) line += " - " + *page.url;
  return line;
}

Result<ActivePageInfo> parse_active_page(const json::Node& node) {
  return json::read_fields<ActivePageInfo>(node, "struct ActivePageInfo", kActivePageFields);
}

Result<std::optional<ActivePageInfo>> parse_optional_active_page(const json::Node& node) {
  if (node.is_null()) return std::optional<ActivePageInfo>();
  auto page = parse_active_page(node);
  if (!page) return std::unexpected(std::move(page.error()));
  return std::optional<ActivePageInfo>(std::move(*page));
}

Result<SessionInfo> parse_session_info(std::string_view text) {
  auto node = json::parse_document(text);
  if (!node) return std::unexpected(std::move(node.error()));
  auto session = json::read_fields<SessionInfo>(*node, "struct SessionInfo",
                                                session_fields(write_active_page));
  if (!session) return session;
  // Readers that came before it skip the key, so a value they would not read is no damage.
  if (const std::string* launch = node->find_text("launchId")) session->launchId = *launch;
  if (const json::Node* pid = node->find("hostPid")) {
    // hostPid is taken only when read_u32 accepts it. 4294967296, -1, 1.5, "7" or null leave it
    // absent without failing the read.
    if (auto read = json::read_u32(*pid)) session->hostPid = *read;
  }
  if (const std::string* start = node->find_text("hostStart")) session->hostStart = *start;
  return session;
}

}  // namespace vesk
