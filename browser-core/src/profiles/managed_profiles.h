#pragma once
// The managed profiles: their listing (the `profiles` command's rows and texts), the lookup of a
// profile's live session, the profile names of listed sessions, and the default profile's
// launcher for the doctor. All of it only reads launcher records and session files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "launcher_record/launcher_record.h"
#include "session/session_info.h"

namespace vesk {

/// One row of the profile listing.
struct ManagedProfile {
  std::string name;
  std::string path;          ///< the Firefox profile directory
  bool exists = false;       ///< that directory's metadata can be read
  std::string metadataPath;  ///< the launcher record's file, whether or not it exists
  bool launcherLive = false;
  std::optional<uint32_t> launcherPid;
  std::optional<std::string> sessionId;  ///< of the record's live session
  std::optional<std::string> activeUrl;  ///< of that session's active page
  std::optional<std::string> lastLaunchUrl;
  std::optional<uint64_t> startedAt;

  bool operator==(const ManagedProfile&) const = default;
};

/// The row as a generic JSON value (keys in ascending order, every key present, null for
/// absent optionals).
nlohmann::json managed_profile_value(const ManagedProfile& profile);

/// Adds to `names` the names of the real folders (no links or junctions, valid Unicode) in
/// `directory`; a directory whose metadata cannot be read adds nothing. A listing that cannot be
/// opened is "failed to read {path}".
Result<void> collect_profile_dir_names(const std::filesystem::path& directory,
                                       std::set<std::string>& names);

/// Where file names ignore letter case (Windows), refuses a name that differs only in case from
/// a profile whose folder exists under `<data_dir>\firefox-profiles` or `<data_dir>\profiles`,
/// as both would share that folder: "invalid_args: profile name `{name}` differs only in letter
/// case from the existing profile `{existing}`". Errors of listing those folders are returned.
Result<void> check_profile_name_case(const std::filesystem::path& data_dir, std::string_view name);

/// Listing order: "Default" first, then by name with ASCII letters compared as small letters
/// (a prefix before the longer name); false for names equal under that rule.
bool profile_name_order(std::string_view a, std::string_view b);

/// Every managed profile: "Default" and each usable name with a folder under `firefox-profiles`
/// or `profiles`, in `profile_name_order`. A launcher record that cannot be read or parsed
/// fails the listing; a failed session listing only leaves rows without a session.
Result<std::vector<ManagedProfile>> list_managed_profiles();

/// The `profiles` result: {"profiles": [the rows' values in order]}.
nlohmann::json profiles_result(const std::vector<ManagedProfile>& profiles);

/// The `profiles` text: "{count} managed Firefox profile(s):" and one line per row,
/// "- {name}[ live session={id}| launcher-live][ lastUrl={url}] path={path}", joined by "\n"
/// (no newline at the end).
std::string profiles_text(const std::vector<ManagedProfile>& profiles);

/// The live session of the managed profile `name`, found only through its launcher record;
/// prunes stale session files first. A record behind the session found (another session, found
/// through its launch id or an old record's profile id; or a "pending" profile id where the hello
/// is known: `adopt_session`) is brought up to date, unless a launch of the profile holds its
/// launch lock. Errors: the name's, the pruning's listing error, the data
/// directory's, check_profile_name_case's (the launch refuses such a name too), the record's read
/// or parse error, the session listing's.
Result<std::optional<SessionInfo>> find_profile_session(std::string_view name);

/// The launcher records `<data dir>\profiles\*\launcher.json` that can be read, in the
/// folder's listing order; a missing `profiles` folder gives none. Errors: the data
/// directory's, or the bare listing error.
Result<std::vector<LauncherMetadata>> read_launcher_records();

/// Sets `profileName` of each session from the launcher records (`read_launcher_records`),
/// matching by `sessionId` first, else by a record's `launchId`, else by the `profileId` of a
/// record that `names_profile_id` (a later record in the folder's order replaces an earlier
/// one). Errors: read_launcher_records'.
Result<void> annotate_session_profiles(std::vector<SessionInfo>& sessions);

/// What the doctor needs to know about the profile "Default" and its launcher.
struct DefaultProfileLauncherStatus {
  std::string profilePath;  ///< its Firefox profile directory
  std::optional<LauncherMetadata> metadata;
  uint32_t launcherPid = 0;  ///< the record's; meaningful only with a record
  bool launcherLive = false;
};

/// The default profile's launcher record and whether its pid runs (`is_process_alive`).
/// Errors: the data directory's, the record's read or parse error.
Result<DefaultProfileLauncherStatus> default_profile_launcher_status();

}  // namespace vesk
