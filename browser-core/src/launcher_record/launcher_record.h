#pragma once
// The launcher record (`launcher.json` of a managed profile): what a launch started for the
// profile and, once the extension connected, which session that produced.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "platform/process.h"
#include "session/session_info.h"

namespace vesk {

/// One launcher record, fields in the order they are written.
struct LauncherMetadata {
  std::string profileName;
  std::string profilePath;      ///< the Firefox profile directory
  std::string firefoxPath;      ///< the Firefox executable used
  std::string extensionSource;  ///< extension directory (web-ext) or packed file (xpi)
  uint32_t launcherPid = 0;     ///< the process the launch started
  uint64_t startedAt = 0;       ///< ms since the Unix epoch when it was started
  std::optional<std::string> lastLaunchUrl;
  std::optional<std::string> sessionId;  ///< the session it produced, or last reused
  std::optional<std::string> profileId;  ///< that session's extension profile id
  /// The launcher's start as the system keeps it (`OpenedProcess::start_stamp`), which tells it
  /// from a later process under its pid. Written after the nine fields above as
  /// "launcherStart" (null when unknown) and read from the object form only, so records of
  /// earlier versions, and the array form, read as before.
  std::optional<std::string> launcherStart;
  /// The launch id the launcher was started with, which the hosts of its browser carry. Written
  /// last as "launchId" (null when unknown) and read as "launcherStart" is.
  std::optional<std::string> launchId;
  /// Set by a close of the record's browser before its request goes: that browser was told to
  /// close, so no launch takes it for one to reuse. Written after "launchId" as "closing" and
  /// read as "launcherStart" is, when it is a boolean.
  bool closing = false;

  bool operator==(const LauncherMetadata&) const = default;
};

/// The record's file text: two-space pretty JSON, keys in field order with "launcherStart",
/// "launchId" and "closing" last, absent optionals as null, no newline at the end. Fails only
/// when a text field is not valid UTF-8.
Result<std::string> serialize_launcher_metadata(const LauncherMetadata& record);

/// Reads a record file's text: an object (unknown keys skipped; a repeated or missing required
/// key is an error naming it; optional keys may be absent or null) or an array of exactly the
/// nine fields in order. `launcherPid` must be an integer within u32, `startedAt` within u64. An
/// object's "launcherStart" and "launchId" are read when they are strings, its "closing" when it
/// is a boolean.
Result<LauncherMetadata> parse_launcher_metadata(std::string_view text);

/// The record at `path`; none (and no error) when the path's metadata cannot be read.
/// Errors: "failed to read {path}" over the system's error (or over "stream did not contain
/// valid UTF-8"), "failed to parse {path}" over the reader's message.
Result<std::optional<LauncherMetadata>> read_launcher_metadata(const std::filesystem::path& path);

/// The record at `path` when it is the profile `profile_name`'s own. One whose `profileName` is
/// another's (a profile folder copied from another profile's) names that profile's browser, and
/// reads as none. Errors as read_launcher_metadata's.
Result<std::optional<LauncherMetadata>> read_profile_launcher_record(
    const std::filesystem::path& path, std::string_view profile_name);

/// Writes the record to a temporary file of its own beside `path` and renames it over `path`,
/// creating the parent folder first. Errors: "launcher metadata path has no parent", the bare
/// system error of creating the folder, "failed to write {temp}", "failed to publish {path}".
Result<void> write_launcher_metadata(const std::filesystem::path& path,
                                     const LauncherMetadata& record);

/// Removes the record's file at `path`, then the mark that its launch's browser has connected
/// (`forget_connected_launch`), once nothing of that launch runs. The record goes first: a record
/// left without its mark would make a connected browser look like one that never connected, so a
/// record that cannot be removed keeps its mark.
void remove_launcher_record(const std::filesystem::path& path, const LauncherMetadata& record);

/// The session of `sessions` (ordered latest focus first) that the record names, among those
/// live at `now`, none for a browser told to close (`closing`): the one with the record's `sessionId`, else the first that carries its
/// `launchId` (a host of the browser its launcher started), else, for a record without a launch
/// id, the first with its `profileId` (`names_profile_id`). The copy returned carries the
/// record's `profileName`.
std::optional<SessionInfo> match_launcher_session(const LauncherMetadata& record,
                                                  const std::vector<SessionInfo>& sessions,
                                                  uint64_t now);

/// Whether the record's `profileId` may name its browser's sessions: only for a record without
/// a launch id (an earlier version's), and never "pending", which every new session says.
bool names_profile_id(const LauncherMetadata& record);

/// Whether the session is one of the browser the record names: it has the record's `sessionId`,
/// or carries its `launchId`, or, where `names_profile_id` holds, has its `profileId`.
bool record_names_session(const LauncherMetadata& record, const SessionInfo& session);

/// Brings the record up to date with the session found for its browser: its `sessionId` and
/// `profileId` are set from the session when the session is another, or when the record's
/// profile id is "pending" (or absent) and the session's hello has given the real one. True when
/// anything changed.
bool adopt_session(LauncherMetadata& record, const SessionInfo& session);

/// `match_launcher_session` over the listed sessions at the current time; a listing error is
/// returned.
Result<std::optional<SessionInfo>> launcher_live_session(const LauncherMetadata& record);

/// For a record without `launcherStart` (written by an earlier version): how much later than
/// its `startedAt` the recorded process may have started and still count as the one the launch
/// started.
inline constexpr uint64_t kLauncherStartSlackMs = 1'000;

/// The record's launcher, opened, when it still runs and is the process the record describes:
/// its pid names a running process whose start is the record's `launcherStart` exactly (for a
/// record without one: a process that started no later than `startedAt` plus the slack). The
/// running program itself is never its launcher. A pid since reused by another process, or one
/// whose start cannot be read, gives none. The check and whatever is done next go through the
/// one opened process.
std::optional<platform::OpenedProcess> open_recorded_launcher(const LauncherMetadata& record);

}  // namespace vesk
