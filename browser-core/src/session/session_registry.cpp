/*
 * Keeps the registry of session files in the sessions directory. list_sessions reads every *.json
 * record and deletes damaged ones. cleanup_listed_sessions splits that list into live records and
 * stale ones whose files it deletes. resolve_session runs the clean-up and picks a session by id
 * or by the default rule. Liveness compares lastHeartbeatAt with the caller's `now` through the
 * saturating age, and files are deleted by the name a record's id gives, so an id must be a plain
 * file name to be accepted.
 */
#include "session/session_registry.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"

namespace vesk {
namespace {

// Saturating difference: a time ahead of `now` gives 0 instead of wrapping. With now 1000 and then
// 1500 the age is 0, so such a heartbeat counts as live.
uint64_t age(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Reads one session file; nullopt when it is damaged (the caller deletes it) or, through
// `locked`, when another process holds it open. Anyone who can write the folder can place a
// FIFO, a device link or a link elsewhere here: they are refused unread, so damaged.
std::optional<SessionInfo> read_session_file(const std::filesystem::path& path, bool& locked) {
  locked = false;
  // Only a sharing violation marks the file as locked and so keeps it. Every other read failure, a
  // refused link included, counts as damage.
  auto text = platform::read_file(path, {.follow_links = false});
  if (!text) {
    locked = text.error().os_code() == platform::kSharingViolation;
    return std::nullopt;
  }
  auto session = parse_session_info(*text);
  // The id names the file to delete later, so a record whose id is no plain name is damaged.
  if (!session || !is_plain_file_name(session->sessionId)) return std::nullopt;
  return std::move(*session);
}

}  // namespace

bool is_live(const SessionInfo& session, uint64_t now) {
  return age(now, session.lastHeartbeatAt) <= kLivenessWindowMs;
}

Result<std::vector<SessionInfo>> list_sessions() {
  auto dir = sessions_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  // A missing sessions directory is an empty registry, and nothing is created for it.
  if (!platform::file_info(*dir)) return std::vector<SessionInfo>();
  auto listing = platform::list_dir(*dir);
  if (!listing) return std::unexpected(std::move(listing.error()));
  if (listing->entry_error) return std::unexpected(std::move(*listing->entry_error));

  std::vector<SessionInfo> sessions;
  for (const platform::DirEntry& entry : listing->entries) {
    // Exactly "json": the ".tmp" files of a host mid-replace and "x.JSON" are left alone.
    if (entry.path.extension() != std::filesystem::path(".json")) continue;
    bool locked = false;
    // A readable record is kept. A damaged file is removed under its own path with errors ignored,
    // and a locked one is left for the process holding it.
    auto session = read_session_file(entry.path, locked);
    if (session) {
      sessions.push_back(std::move(*session));
    } else if (!locked) {
      (void)platform::remove_file(entry.path);
    }
  }
  // Sorts descending by lastFocusedAt, stable so equal focus keeps listing order; for example
  // a(10), b(20), c(10) list as b, a, c.
  std::stable_sort(sessions.begin(), sessions.end(), [](const SessionInfo& a, const SessionInfo& b) {
    return a.lastFocusedAt > b.lastFocusedAt;
  });
  return sessions;
}

std::optional<SessionInfo> read_session_file(std::string_view session_id) {
  auto path = session_file_path(session_id);
  bool locked = false;
  // The locked flag is dropped here: locked, missing, damaged and refused-id files all give
  // nullopt, and nothing is deleted.
  return path ? read_session_file(*path, locked) : std::nullopt;
}

Result<void> remove_session_file(std::string_view session_id) {
  auto path = session_file_path(session_id);
  if (!path) return std::unexpected(std::move(path.error()));
  auto r = platform::remove_file(*path);
  // A file already gone counts as success, so removal can be repeated. A refused id comes back as
  // session_file_path's error.
  if (!r && !platform::is_not_found(r.error())) return r;
  return {};
}

bool session_host_runs(const SessionInfo& session) {
  if (!session.hostPid) return false;
  // A failed open, as the tests expect for pid 0, means the host is not running. Without a
  // recorded start, any process running under that id counts.
  auto host = platform::open_process(*session.hostPid);
  // Another process under a reused id is not the host.
  return host && (!session.hostStart || host->start_stamp() == session.hostStart);
}

Result<SessionCleanupReport> cleanup_stale_sessions(uint64_t now) {
  auto sessions = list_sessions();
  if (!sessions) return std::unexpected(std::move(sessions.error()));
  return cleanup_listed_sessions(std::move(*sessions), now);
}

SessionCleanupReport cleanup_listed_sessions(std::vector<SessionInfo> sessions, uint64_t now) {
  SessionCleanupReport report;
  for (SessionInfo& s : sessions) {
    // A stale record's file is removed by its id's name, which need not be where it was read, and
    // errors are ignored; the id is reported either way. s is moved only in the live branch, so
    // its id is still intact there.
    if (is_live(s, now)) {
      report.liveSessions.push_back(std::move(s));
    } else {
      (void)remove_session_file(s.sessionId);
      report.removedSessionIds.push_back(s.sessionId);
    }
  }
  report.removedStaleSessions = report.removedSessionIds.size();
  return report;
}

Result<void> prune_stale_sessions(uint64_t now) {
  auto report = cleanup_stale_sessions(now);
  if (!report) return std::unexpected(std::move(report.error()));
  return {};
}

std::vector<SessionInfo> retain_live_sessions(std::vector<SessionInfo> sessions, uint64_t now) {
  std::erase_if(sessions, [now](const SessionInfo& s) { return !is_live(s, now); });
  return sessions;
}

Result<SessionInfo> resolve_session(const std::optional<std::string>& session_id) {
  uint64_t now = now_ms();
  // The clean-up's own listing gives the live sessions: one scan of the folder, not two.
  auto report = cleanup_stale_sessions(now);
  if (!report) return std::unexpected(std::move(report.error()));
  // live keeps list_sessions' order, most recently focused first, which the default rule below
  // relies on.
  std::vector<SessionInfo> live = std::move(report->liveSessions);

  if (session_id) {
    // Matching is exact, so a differently cased id is not found, and the message lists the live
    // sessions instead.
    for (const SessionInfo& s : live) {
      if (s.sessionId == *session_id) return s;
    }
    std::string message = "session_not_found: no live vesk-browser session found for `" +
                          *session_id +
                          "`. Run `vesk-browser session list` and retry with `--session <id>`.";
    if (live.empty()) {
      message += " No live sessions are available.";
    } else {
      std::vector<std::string> lines;
      for (const SessionInfo& s : live) lines.push_back(session_candidate_line(s));
      message += " Live sessions: " + join(lines, ", ");
    }
    return fail(message);
  }

  if (live.empty()) return fail("extension_disconnected: no live Firefox extension session found");
  // Only the top two are compared. Focus 5999 and 5000 differ by 999, under the 1000 ms margin, so
  // the choice is ambiguous. 6000 and 5000 pick the first, and a third session never matters.
  if (live.size() >= 2 &&
      age(live[0].lastFocusedAt, live[1].lastFocusedAt) < kDefaultSessionMarginMs) {
    return fail("multiple_sessions: choose one with --session <id>; candidates: " +
                join(session_candidates_with_profile(live), ", "));
  }
  return live[0];
}

std::string session_candidate_line(const SessionInfo& session) {
  std::string line = session.sessionId;
  if (session.profileName) line += " name=" + *session.profileName;
  line += " profile=" + session.profileId;
  if (session.activePage) line += " active=" + active_page_line(*session.activePage);
  return line;
}

std::vector<std::string> session_candidates_with_profile(const std::vector<SessionInfo>& sessions) {
  std::vector<std::string> out;
  out.reserve(sessions.size());
  for (const SessionInfo& s : sessions) out.push_back(s.sessionId + " (" + s.profileId + ")");
  return out;
}

}  // namespace vesk
