#include "launcher_record/launcher_record.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "fileio/atomic_publish.h"
#include "json/json_reader.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "text/utf8.h"

namespace vesk {
namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<std::string> serialize_launcher_metadata(const LauncherMetadata& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["profileName"] = record.profileName;
  out["profilePath"] = record.profilePath;
  out["firefoxPath"] = record.firefoxPath;
  out["extensionSource"] = record.extensionSource;
  out["launcherPid"] = record.launcherPid;
  out["startedAt"] = record.startedAt;
  out["lastLaunchUrl"] = optional_text(record.lastLaunchUrl);
  out["sessionId"] = optional_text(record.sessionId);
  out["profileId"] = optional_text(record.profileId);
  return json::dump_strict(out, 2);
}

Result<LauncherMetadata> parse_launcher_metadata(std::string_view text) {
  auto node = json::parse_document(text);
  if (!node) return std::unexpected(std::move(node.error()));
  LauncherMetadata record;
  json::RecordReader reader("struct LauncherMetadata");
  reader.required("profileName", record.profileName)
      .required("profilePath", record.profilePath)
      .required("firefoxPath", record.firefoxPath)
      .required("extensionSource", record.extensionSource)
      .required("launcherPid", record.launcherPid)
      .required("startedAt", record.startedAt)
      .optional("lastLaunchUrl", record.lastLaunchUrl)
      .optional("sessionId", record.sessionId)
      .optional("profileId", record.profileId);
  if (auto read = reader.read(*node); !read) return std::unexpected(std::move(read.error()));
  return record;
}

Result<std::optional<LauncherMetadata>> read_launcher_metadata(const std::filesystem::path& path) {
  if (!platform::file_info(path)) return std::optional<LauncherMetadata>();
  const std::string shown = platform::path_to_utf8(path);
  auto text = platform::read_file(path, {.follow_links = false});
  if (text && !is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return fail(std::move(text.error()).context("failed to read " + shown));
  auto record = parse_launcher_metadata(*text);
  if (!record) return fail(std::move(record.error()).context("failed to parse " + shown));
  return std::optional<LauncherMetadata>(std::move(*record));
}

Result<void> write_launcher_metadata(const std::filesystem::path& path,
                                     const LauncherMetadata& record) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return fail("launcher metadata path has no parent");
  if (auto made = platform::create_dirs(parent); !made) return made;
  auto text = serialize_launcher_metadata(record);
  if (!text) return std::unexpected(std::move(text.error()));
  return publish_file_atomically(path, *text);
}

std::optional<SessionInfo> match_launcher_session(const LauncherMetadata& record,
                                                  const std::vector<SessionInfo>& sessions,
                                                  uint64_t now) {
  const SessionInfo* match = nullptr;
  std::vector<SessionInfo> live = retain_live_sessions(sessions, now);
  if (record.sessionId) {
    for (const SessionInfo& s : live) {
      if (s.sessionId == *record.sessionId) {
        match = &s;
        break;
      }
    }
  }
  if (!match && record.profileId) {
    for (const SessionInfo& s : live) {
      if (s.profileId == *record.profileId) {
        match = &s;
        break;
      }
    }
  }
  if (!match) return std::nullopt;
  SessionInfo found = *match;
  found.profileName = record.profileName;
  return found;
}

Result<std::optional<SessionInfo>> launcher_live_session(const LauncherMetadata& record) {
  const uint64_t now = now_ms();
  auto sessions = list_sessions();
  if (!sessions) return std::unexpected(std::move(sessions.error()));
  return match_launcher_session(record, *sessions, now);
}

std::optional<platform::OpenedProcess> open_recorded_launcher(const LauncherMetadata& record) {
  auto launcher = platform::open_process(record.launcherPid);
  if (!launcher) return std::nullopt;
  const std::optional<uint64_t> started = launcher->start_time_ms();
  const uint64_t latest = record.startedAt > UINT64_MAX - kLauncherStartSlackMs
                              ? UINT64_MAX
                              : record.startedAt + kLauncherStartSlackMs;
  if (!started || *started > latest) return std::nullopt;
  return launcher;
}

}  // namespace vesk
