#include "session/session_info.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace vesk {

namespace {

template <class J>
J page_value(const ActivePageInfo& page) {
  J out = J::object();
  out["agentId"] = page.agentId;
  if (page.label) out["label"] = *page.label;
  if (page.title) out["title"] = *page.title;
  if (page.url) out["url"] = *page.url;
  out["tabId"] = page.tabId;
  out["windowId"] = page.windowId;
  out["updatedAt"] = page.updatedAt;
  return out;
}

template <class J>
J session_value(const SessionInfo& s) {
  J out = J::object();
  out["sessionId"] = s.sessionId;
  if (s.profileName) out["profileName"] = *s.profileName;
  out["profileId"] = s.profileId;
  out["pipeName"] = s.pipeName;
  out["extensionId"] = s.extensionId;
  out["extensionVersion"] = s.extensionVersion;
  out["startedAt"] = s.startedAt;
  out["lastHeartbeatAt"] = s.lastHeartbeatAt;
  out["lastFocusedAt"] = s.lastFocusedAt;
  if (s.activePage) out["activePage"] = page_value<J>(*s.activePage);
  return out;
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
  return with_context(json::dump_strict(session_info_ordered(session), indent),
                      "failed to encode JSON");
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
  if (page.url && *page.url != shown) line += " - " + *page.url;
  return line;
}

Result<ActivePageInfo> parse_active_page(const json::Node& node) {
  ActivePageInfo page;
  json::RecordReader reader("struct ActivePageInfo");
  reader.required("agentId", page.agentId)
      .optional("label", page.label)
      .optional("title", page.title)
      .optional("url", page.url)
      .required("tabId", page.tabId)
      .required("windowId", page.windowId)
      .required("updatedAt", page.updatedAt);
  if (auto r = reader.read(node); !r) return std::unexpected(std::move(r.error()));
  return page;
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
  SessionInfo s;
  json::RecordReader reader("struct SessionInfo");
  reader.required("sessionId", s.sessionId)
      .optional("profileName", s.profileName)
      .required("profileId", s.profileId)
      .required("pipeName", s.pipeName)
      .required("extensionId", s.extensionId)
      .required("extensionVersion", s.extensionVersion)
      .required("startedAt", s.startedAt)
      .required("lastHeartbeatAt", s.lastHeartbeatAt)
      .required("lastFocusedAt", s.lastFocusedAt)
      .optional("activePage", [&s](const json::Node& n) -> Result<void> {
        auto page = parse_optional_active_page(n);
        if (!page) return std::unexpected(std::move(page.error()));
        s.activePage = std::move(*page);
        return {};
      });
  if (auto r = reader.read(*node); !r) return std::unexpected(std::move(r.error()));
  return s;
}

}  // namespace vesk
