/*
 * Builds the managed-profile listing from the folder names under the data directory's
 * `firefox-profiles` and `profiles`. Each name is joined with its launcher record and the live
 * session that record leads to, and the rows are rendered as JSON or text. find_profile_session
 * looks up one profile's session: it prunes stale sessions, refuses case-only clashes, reads the
 * record and matches it against the pruning's own live list. annotate_session_profiles maps
 * sessions back to profile names through every readable record. Apart from the pruning, the only
 * write is keep_record_current's, and it touches only a record unchanged since it was read.
 */
#include "profiles/managed_profiles.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "fileio/fs_context.h"
#include "path_syntax/path_syntax.h"
#include "platform/file_lock.h"
#include "platform/native_path_syntax.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "profiles/profile_name.h"
#include "profiles/profile_paths.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "text/ascii.h"

namespace vesk {
namespace {

// Gives JSON null for an empty optional, so every key of managed_profile_value is present even
// when its value is absent.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Lowers ASCII letters only, e.g. 'A' (65) becomes 'a' (97); bytes of 128 and up pass unchanged,
// so a UTF-8 name starting 0xC3 sorts after every ASCII letter.
unsigned char lower_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
}

// The listing's row for a usable name; nullopt for a name that cannot be a managed profile.
Result<std::optional<ManagedProfile>> profile_row(const std::filesystem::path& data_dir,
                                                  const std::string& name) {
  // Either path builder fails for a name that cannot be a managed profile, such as "b+c"; that
  // name gets no row instead of failing the listing.
  auto dir = firefox_profile_dir(data_dir, name);
  auto metadata = launcher_metadata_path(data_dir, name);
  if (!dir || !metadata) return std::optional<ManagedProfile>();
  ManagedProfile row;
  row.name = name;
  row.path = platform::path_to_utf8(*dir);
  // True only if the directory's metadata can be read; nothing here is created.
  row.exists = platform::file_info(*dir).has_value();
  row.metadataPath = platform::path_to_utf8(*metadata);
  auto record = read_profile_launcher_record(*metadata, name);
  // An unreadable or unparsable record fails the whole listing, while a missing record leaves the
  // row's launcher fields at their defaults.
  if (!record) return std::unexpected(std::move(record.error()));
  if (*record) {
    const LauncherMetadata& r = **record;
    // A failed session lookup is treated like no session, so the row simply has no sessionId or
    // activeUrl.
    if (auto session = launcher_live_session(r); session && *session) {
      row.sessionId = (*session)->sessionId;
      if ((*session)->activePage) row.activeUrl = (*session)->activePage->url;
    }
    // Liveness is checked against the recorded pid now, independent of whether a session was
    // found.
    row.launcherLive = platform::is_process_alive(r.launcherPid);
    row.launcherPid = r.launcherPid;
    row.lastLaunchUrl = r.lastLaunchUrl;
    row.startedAt = r.startedAt;
  }
  return std::optional<ManagedProfile>(std::move(row));
}

}  // namespace

nlohmann::json managed_profile_value(const ManagedProfile& p) {
  return {
      {"name", p.name},
      {"path", p.path},
      {"exists", p.exists},
      {"metadataPath", p.metadataPath},
      {"launcherLive", p.launcherLive},
      {"launcherPid", or_null(p.launcherPid)},
      {"sessionId", or_null(p.sessionId)},
      {"activeUrl", or_null(p.activeUrl)},
      {"lastLaunchUrl", or_null(p.lastLaunchUrl)},
      {"startedAt", or_null(p.startedAt)},
  };
}

Result<void> collect_profile_dir_names(const std::filesystem::path& directory,
                                       std::set<std::string>& names) {
  // A missing directory adds no names and is not an error.
  if (!platform::file_info(directory)) return {};
  auto listing = add_read_dir_context(platform::list_dir(directory), directory);
  if (!listing) return std::unexpected(std::move(listing.error()));
  // An entry that cannot be read is skipped (listing->entry_error is not an error here).
  for (const platform::DirEntry& entry : listing->entries) {
    // Only real directories count; files and links are skipped, and a name that is not valid
    // Unicode has no name_utf8 and is dropped.
    if (entry.kind != platform::FileKind::kDir || entry.is_link) continue;
    if (entry.name_utf8) names.insert(*entry.name_utf8);
  }
  return {};
}

Result<void> check_profile_name_case(const std::filesystem::path& data_dir, std::string_view name) {
  // Where names are case-sensitive, "Work" and "work" are separate folders, so nothing needs
  // checking.
  if (!platform::file_names_ignore_case()) return {};
  std::set<std::string> names;
  // Names from both folders go into one set, so a clash with a name found in either folder is
  // caught.
  for (const char* folder : {"firefox-profiles", "profiles"}) {
    if (auto ok = collect_profile_dir_names(data_dir / folder, names); !ok) return ok;
  }
  // Profile names are ASCII, so ASCII case is all the case there is.
  for (const std::string& existing : names) {
    // The exact same name is the profile itself; only a different spelling that matches ignoring
    // case, e.g. "work" against "Work", is refused.
    if (existing != name && equals_ignoring_ascii_case(existing, name)) {
      return fail("invalid_args: profile name `" + std::string(name) +
                  "` differs only in letter case from the existing profile `" + existing + "`");
    }
  }
  return {};
}

bool profile_name_order(std::string_view a, std::string_view b) {
  // "Default" sorts before everything else; the lowercase "default" is an ordinary name and is
  // ordered like the rest.
  if (a == kDefaultProfileName || b == kDefaultProfileName) {
    return a == kDefaultProfileName && b != kDefaultProfileName;
  }
  // Compares byte by byte after ASCII lowering, so "ab" comes before "abc" and "abc" before "Abd";
  // "Work" against "work" is false both ways.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return lower_byte(x) < lower_byte(y);
  });
}

Result<std::vector<ManagedProfile>> list_managed_profiles() {
  auto data = data_dir();
  if (!data) return std::unexpected(std::move(data.error()));
  // Seeded so "Default" is listed even when neither folder exists.
  std::set<std::string> names{std::string(kDefaultProfileName)};
  for (const char* folder : {"firefox-profiles", "profiles"}) {
    if (auto ok = collect_profile_dir_names(*data / folder, names); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  std::vector<ManagedProfile> rows;
  for (const std::string& name : names) {
    auto row = profile_row(*data, name);
    if (!row) return std::unexpected(std::move(row.error()));
    // A name the path builders reject yields nullopt and is skipped.
    if (*row) rows.push_back(std::move(**row));
  }
  // The set already holds names in byte order, and the sort is stable, so names equal ignoring
  // case keep that order: "Work" (0x57) stays before "work" (0x77).
  std::stable_sort(rows.begin(), rows.end(), [](const ManagedProfile& a, const ManagedProfile& b) {
    return profile_name_order(a.name, b.name);
  });
  return rows;
}

nlohmann::json profiles_result(const std::vector<ManagedProfile>& profiles) {
  nlohmann::json rows = nlohmann::json::array();
  for (const ManagedProfile& p : profiles) rows.push_back(managed_profile_value(p));
  return {{"profiles", std::move(rows)}};
}

std::string profiles_text(const std::vector<ManagedProfile>& profiles) {
  std::string text = std::to_string(profiles.size()) + " managed Firefox profile(s):";
  for (const ManagedProfile& p : profiles) {
    text += "\n- " + p.name;
    // A live session is shown in preference to a merely running launcher; "launcher-live" appears
    // only when there is no session.
    if (p.sessionId) {
      text += " live session=" + *p.sessionId;
    } else if (p.launcherLive) {
      text += " launcher-live";
    }
    if (p.lastLaunchUrl) text += " lastUrl=" + *p.lastLaunchUrl;
    text += " path=" + p.path;
  }
  return text;
}

namespace {

// Writes `current`, the record at `path` as it was `read` brought up to date with the session
// found for it. A launch of the profile under way writes the record itself, and one that wrote a
// record since has another launcher's: neither is touched. Failures are ignored: the record only
// makes the next lookup quicker.
void keep_record_current(const std::filesystem::path& data, std::string_view name,
                         const std::filesystem::path& path, const LauncherMetadata& read,
                         const LauncherMetadata& current) {
  // A name whose lock path cannot be formed, or a lock already held by a launch in progress,
  // leaves the record as it is.
  auto lock_path = launch_lock_path(data, name);
  if (!lock_path) return;
  auto lock = platform::try_lock_file_exclusive(*lock_path);
  // The lock attempt does not wait: an error or a lock held elsewhere means the update is skipped.
  if (!lock || !*lock) return;
  auto now = read_launcher_metadata(path);
  // Re-reading under the lock and comparing with `read` keeps a record written by another launcher
  // since the first read from being overwritten.
  if (!now || !*now || **now != read) return;
  (void)write_launcher_metadata(path, current);
}

}  // namespace

Result<std::optional<SessionInfo>> find_profile_session(std::string_view name) {
  // Checked before any file is touched, so a path-like or device name fails with the name's own
  // error.
  if (auto ok = check_profile_folder_name(name); !ok) return std::unexpected(std::move(ok.error()));
  // The clean-up's own listing gives the live sessions: one scan of the folder, not two.
  const uint64_t now = now_ms();
  auto cleaned = cleanup_stale_sessions(now);
  if (!cleaned) return std::unexpected(std::move(cleaned.error()));
  auto data = data_dir();
  if (!data) return std::unexpected(std::move(data.error()));
  // Where names ignore case, `work` would read `Work`'s record, and reach its browser.
  if (auto ok = check_profile_name_case(*data, name); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  auto path = launcher_metadata_path(*data, name);
  if (!path) return std::unexpected(std::move(path.error()));
  auto record = read_profile_launcher_record(*path, name);
  if (!record) return std::unexpected(std::move(record.error()));
  // With no record the profile has no session, even if a live session carries a matching profile
  // id.
  if (!*record) return std::optional<SessionInfo>();
  auto found = match_launcher_session(**record, cleaned->liveSessions, now);
  // adopt_session works on a copy; only when it returns true is the write attempted, and the
  // unmodified record is passed so the re-read can detect a concurrent writer.
  if (LauncherMetadata current = **record; found && adopt_session(current, *found)) {
    keep_record_current(*data, name, *path, **record, current);
  }
  return found;
}

Result<std::vector<LauncherMetadata>> read_launcher_records() {
  auto data = data_dir();
  if (!data) return std::unexpected(std::move(data.error()));
  std::vector<LauncherMetadata> records;
  // Only the `profiles` folder holds launcher records; `firefox-profiles` is not consulted here.
  const std::filesystem::path folder = *data / "profiles";
  if (!platform::file_info(folder)) return records;
  auto listing = platform::list_dir(folder);
  if (!listing) return std::unexpected(std::move(listing.error()));
  for (const platform::DirEntry& entry : listing->entries) {
    if (!entry.name_utf8) continue;
    auto record = read_profile_launcher_record(entry.path / "launcher.json", *entry.name_utf8);
    // Unreadable or unparsable records and folders without a record are skipped silently, unlike
    // in list_managed_profiles.
    if (record && *record) records.push_back(std::move(**record));
  }
  return records;
}

Result<void> annotate_session_profiles(std::vector<SessionInfo>& sessions) {
  auto records = read_launcher_records();
  if (!records) return std::unexpected(std::move(records.error()));
  // Assigning into the maps lets a record read later replace an earlier one with the same key.
  std::map<std::string, std::string> by_session, by_launch, by_profile;
  for (const LauncherMetadata& r : *records) {
    if (r.sessionId) by_session[*r.sessionId] = r.profileName;
    if (r.launchId) by_launch[*r.launchId] = r.profileName;
    if (names_profile_id(r)) by_profile[*r.profileId] = r.profileName;
  }
  for (SessionInfo& s : sessions) {
    // Priority is session id, then launch id, then profile id; a session with no match keeps
    // whatever profileName it already had.
    if (auto it = by_session.find(s.sessionId); it != by_session.end()) {
      s.profileName = it->second;
    } else if (auto it2 = s.launchId ? by_launch.find(*s.launchId) : by_launch.end();
               it2 != by_launch.end()) {
      s.profileName = it2->second;
    } else if (auto it3 = by_profile.find(s.profileId); it3 != by_profile.end()) {
      s.profileName = it3->second;
    }
  }
  return {};
}

Result<DefaultProfileLauncherStatus> default_profile_launcher_status() {
  auto data = data_dir();
  if (!data) return std::unexpected(std::move(data.error()));
  DefaultProfileLauncherStatus status;
  // "Default" is a usable name, so these paths always form.
  status.profilePath = platform::path_to_utf8(*firefox_profile_dir(*data, kDefaultProfileName));
  auto record = read_profile_launcher_record(*launcher_metadata_path(*data, kDefaultProfileName),
                                             kDefaultProfileName);
  if (!record) return std::unexpected(std::move(record.error()));
  if (*record) {
    status.launcherPid = (*record)->launcherPid;
    // Set only when a record exists; without one the pid stays 0 and launcherLive false.
    status.launcherLive = platform::is_process_alive(status.launcherPid);
    status.metadata = std::move(**record);
  }
  return status;
}

}  // namespace vesk
