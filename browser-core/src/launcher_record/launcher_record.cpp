/*
 * Reads, writes and matches a profile's launcher record. One field list drives both the JSON
 * writer and the reader, and three keys ("launcherStart", "launchId", "closing") are handled by
 * hand after it. The file is written through an atomic publish and read without following links.
 * The record is tied to a live session by session id, then launch id, or, for records without a
 * launch id, profile id. It is tied to its launcher process by start stamp, or, lacking one, by
 * start time against `startedAt`.
 */
#include "launcher_record/launcher_record.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "fileio/atomic_publish.h"
#include "json/json_reader.h"
#include "json/record_fields.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/connected_launch.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "text/utf8.h"

namespace vesk {
namespace {

// The record's fields in file order; the reader and the writer both run from it.
constexpr auto kLauncherFields = [](auto& f, auto& r) {
  // Six required fields come first, then three optional ones. The array form must hold exactly
  // these nine in this order, so adding a field here changes which array records are accepted.
  f.required("profileName", r.profileName);
  f.required("profilePath", r.profilePath);
  f.required("firefoxPath", r.firefoxPath);
  f.required("extensionSource", r.extensionSource);
  f.required("launcherPid", r.launcherPid);
  f.required("startedAt", r.startedAt);
  f.optional("lastLaunchUrl", r.lastLaunchUrl);
  f.optional("sessionId", r.sessionId);
  f.optional("profileId", r.profileId);
};

}  // namespace

// Kept out of the field list, whose length the array form and its messages count.
constexpr std::string_view kLauncherStartKey = "launcherStart";
constexpr std::string_view kLaunchIdKey = "launchId";
constexpr std::string_view kClosingKey = "closing";

// An absent text becomes JSON null, the same way `json::Absent::kNull` writes the field list's
// optionals.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nullptr;
}

Result<std::string> serialize_launcher_metadata(const LauncherMetadata& record) {
  // An ordered JSON object keeps insertion order, so the nine fields come out first and the three
  // keys set below follow them.
  auto value =
      json::write_fields<nlohmann::ordered_json>(record, json::Absent::kNull, kLauncherFields);
  value[std::string(kLauncherStartKey)] = text_or_null(record.launcherStart);
  value[std::string(kLaunchIdKey)] = text_or_null(record.launchId);
  value[std::string(kClosingKey)] = record.closing;
  return json::dump_strict(value, 2);
}

Result<LauncherMetadata> parse_launcher_metadata(std::string_view text) {
  auto node = json::parse_document(text);
  if (!node) return std::unexpected(std::move(node.error()));
  // The struct name appears in the reader's messages, e.g. "expected struct LauncherMetadata with
  // 9 elements".
  auto record =
      json::read_fields<LauncherMetadata>(*node, "struct LauncherMetadata", kLauncherFields);
  if (!record) return record;
  // Only string values are taken: a number or null leaves the field none rather than failing the
  // read.
  if (const std::string* start = node->find_text(kLauncherStartKey)) record->launcherStart = *start;
  if (const std::string* launch = node->find_text(kLaunchIdKey)) record->launchId = *launch;
  if (const json::Node* closing = node->find(kClosingKey)) {
    // Only a boolean true sets it; "true", 1 or null read as false.
    record->closing = closing->kind == json::Kind::kBool && closing->boolean;
  }
  return record;
}

Result<std::optional<LauncherMetadata>> read_launcher_metadata(const std::filesystem::path& path) {
  // When the path's metadata cannot be read, as for a missing file, the result is no record and no
  // error. A folder in the file's place passes this test and fails at the read below.
  if (!platform::file_info(path)) return std::optional<LauncherMetadata>();
  const std::string shown = platform::path_to_utf8(path);
  auto text = platform::read_file(path, {.follow_links = false});
  // Turning a read of invalid UTF-8 into an error here lets it share the "failed to read {path}"
  // context below.
  if (text && !is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return fail(std::move(text.error()).context("failed to read " + shown));
  auto record = parse_launcher_metadata(*text);
  if (!record) return fail(std::move(record.error()).context("failed to parse " + shown));
  return std::optional<LauncherMetadata>(std::move(*record));
}

Result<std::optional<LauncherMetadata>> read_profile_launcher_record(
    const std::filesystem::path& path, std::string_view profile_name) {
  auto record = read_launcher_metadata(path);
  // A record naming another profile becomes none; read errors pass through unchanged.
  if (record && *record && (*record)->profileName != profile_name) record->reset();
  return record;
}

Result<void> write_launcher_metadata(const std::filesystem::path& path,
                                     const LauncherMetadata& record) {
  const std::filesystem::path parent = path.parent_path();
  // A bare file name such as "launcher.json" has an empty parent and is refused before anything is
  // created.
  if (parent.empty()) return fail("launcher metadata path has no parent");
  if (auto made = platform::create_dirs(parent); !made) return made;
  auto text = serialize_launcher_metadata(record);
  if (!text) return std::unexpected(std::move(text.error()));
  return publish_file_atomically(path, *text);
}

void remove_launcher_record(const std::filesystem::path& path, const LauncherMetadata& record) {
  auto removed = platform::remove_file(path);
  // The connected mark is forgotten only when the file is gone (removed now or already missing)
  // and only when the record carries a launch id.
  if ((removed || platform::is_not_found(removed.error())) && record.launchId) {
    forget_connected_launch(*record.launchId);
  }
}

std::optional<SessionInfo> match_launcher_session(const LauncherMetadata& record,
                                                  const std::vector<SessionInfo>& sessions,
                                                  uint64_t now) {
  // A browser told to close may answer for a while yet, and then goes mid-request.
  if (record.closing) return std::nullopt;
  // Only sessions live at `now` are searched. The tests show a heartbeat 15000 ms old still live
  // and one 15001 ms old not.
  const std::vector<SessionInfo> live = retain_live_sessions(sessions, now);
  // `live` keeps the listing's order, so each search returns the latest-focused match. The pointer
  // is valid only while `live` is.
  const auto first_live = [&](auto&& is_it) -> const SessionInfo* {
    auto it = std::ranges::find_if(live, is_it);
    return it == live.end() ? nullptr : &*it;
  };
  const SessionInfo* match = nullptr;
  if (record.sessionId) {
    match = first_live([&](const SessionInfo& s) { return s.sessionId == *record.sessionId; });
  }
  if (!match && record.launchId) {
    // The record's launch id is set here, so a session that carries no launch id never matches.
    match = first_live([&](const SessionInfo& s) { return s.launchId == record.launchId; });
  }
  if (!match && names_profile_id(record)) {
    match = first_live([&](const SessionInfo& s) { return s.profileId == *record.profileId; });
  }
  if (!match) return std::nullopt;
  SessionInfo found = *match;
  // The name comes from the record, not from the session's file.
  found.profileName = record.profileName;
  return found;
}

bool names_profile_id(const LauncherMetadata& record) {
  // A copied profile folder gives two browsers one profile id: only the launch id tells them
  // apart, so the profile id counts only where there is none. And a session says "pending"
  // until its extension's hello, which names no profile.
  return !record.launchId && record.profileId && *record.profileId != kPendingProfileId;
}

bool record_names_session(const LauncherMetadata& record, const SessionInfo& session) {
  if (record.sessionId == session.sessionId) return true;
  // With a launch id, the profile id is not consulted even when it matches.
  if (record.launchId) return session.launchId == record.launchId;
  return names_profile_id(record) && session.profileId == *record.profileId;
}

bool adopt_session(LauncherMetadata& record, const SessionInfo& session) {
  // An absent profile id counts as pending. A record with "pending" or none, meeting a session
  // with "p-2", makes `hello` true, while a session still "pending" never does.
  const bool other = record.sessionId != session.sessionId;
  const bool hello = session.profileId != kPendingProfileId &&
                     record.profileId.value_or(std::string(kPendingProfileId)) == kPendingProfileId;
  if (!other && !hello) return false;
  record.sessionId = session.sessionId;
  record.profileId = session.profileId;
  return true;
}

Result<std::optional<SessionInfo>> launcher_live_session(const LauncherMetadata& record) {
  const uint64_t now = now_ms();
  auto sessions = list_sessions();
  if (!sessions) return std::unexpected(std::move(sessions.error()));
  return match_launcher_session(record, *sessions, now);
}

std::optional<platform::OpenedProcess> open_recorded_launcher(const LauncherMetadata& record) {
  // Whatever the record says, the launch that reads it did not start itself.
  if (record.launcherPid == platform::current_process_id()) return std::nullopt;
  auto launcher = platform::open_process(record.launcherPid);
  if (!launcher) return std::nullopt;
  // A recorded stamp is compared exactly and `startedAt` is ignored, so a stepped wall clock
  // neither rejects nor admits the process.
  if (record.launcherStart) {
    if (launcher->start_stamp() != record.launcherStart) return std::nullopt;
    return launcher;
  }
  const std::optional<uint64_t> started = launcher->start_time_ms();
  // Saturating add: startedAt 1000 gives latest 2000, while a startedAt within the slack of
  // UINT64_MAX gives UINT64_MAX instead of wrapping to a small value.
  const uint64_t latest = record.startedAt > UINT64_MAX - kLauncherStartSlackMs
                              ? UINT64_MAX
                              : record.startedAt + kLauncherStartSlackMs;
  // An unreadable start time gives none, as does a process started later than the slack allows.
  if (!started || *started > latest) return std::nullopt;
  return launcher;
}

}  // namespace vesk
