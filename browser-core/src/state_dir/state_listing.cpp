/*
 * Builds the listing of the state directory. It scans only the directory's top level and keeps
 * regular ".json" files that open as state files. Each kept file is described by its shared
 * metadata plus its name, file name, display path and last-write time. The results are sorted by
 * stored creation time, newest first. Small helpers read text members of these descriptions, so
 * callers can match an entry by name or profile and render the one-line-per-entry summary.
 */
#include "state_dir/state_listing.h"

#include <algorithm>
#include <utility>

#include "fileio/fs_context.h"
#include "path_syntax/path_syntax.h"
#include "platform/platform.h"
#include "state_dir/state_names.h"
#include "state_file/display_url.h"

namespace vesk {
namespace {

// The description of the opened state file `file` (the state directory joined with its raw
// name); `modified_ms` is its last write, when known.
nlohmann::json state_list_entry_value(const std::filesystem::path& file,
                                      const LoadedStateFile& loaded,
                                      std::optional<uint64_t> modified_ms) {
  // A file name that is not valid text becomes "", which also makes "name" and "fileName" empty.
  const std::string file_name = path_text_strict(file.filename()).value_or("");
  const size_t dot = file_name.rfind('.');
  nlohmann::json entry = state_metadata_value(loaded);
  // Only the last extension is dropped: "Login.Page.json" gives "Login.Page". A name without a
  // dot, or whose only dot leads, is kept whole.
  entry["name"] = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  entry["fileName"] = file_name;
  // This display text can differ from the raw name for undecodable names; the raw path travels
  // separately in the entry's file.
  entry["path"] = platform::path_to_utf8(file);
  if (modified_ms) entry["modifiedAt"] = *modified_ms;
  return entry;
}

// The member `key` of `value` when it is text; nullptr otherwise.
const std::string* text_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  // The pointer points into `value` and is valid only as long as that JSON is alive and unchanged.
  return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string text_or_empty(const nlohmann::json& value, std::string_view key) {
  const std::string* text = text_member(value, key);
  return text ? *text : std::string();
}

const nlohmann::json& source_of(const nlohmann::json& entry) {
  // The static null value lets a caller take a reference even when "source" is absent; text_member
  // then yields nullptr because null is not an object.
  static const nlohmann::json kNone;
  const auto it = entry.find("source");
  return it != entry.end() ? *it : kNone;
}

}  // namespace

nlohmann::json state_metadata_value(const LoadedStateFile& loaded) {
  const ActiveOriginStateFile& f = loaded.file;
  // The URL passes through display_url rather than being copied as stored; the profile and session
  // are added only when present.
  nlohmann::json source = {{"origin", f.source.origin}, {"displayUrl", display_url(f.source.url)}};
  if (f.source.profileName) source["profileName"] = *f.source.profileName;
  if (f.source.sessionId) source["sessionId"] = *f.source.sessionId;
  return {{"schemaVersion", f.schemaVersion},
          {"kind", f.kind},
          {"createdAt", f.createdAt},
          {"bytes", loaded.bytes},
          {"source", std::move(source)},
          {"counts",
           {{"cookies", loaded.counts.cookies},
            {"localStorageKeys", loaded.counts.localStorageKeys},
            {"sessionStorageKeys", loaded.counts.sessionStorageKeys}}}};
}

Result<std::vector<StateListEntry>> scan_state_directory() {
  const std::filesystem::path dir = platform::path_from_utf8(STATE_DIR);
  // A directory that file_info cannot see yields an empty list. A regular file in its place passes
  // this check and fails at the listing instead.
  if (!platform::file_info(dir)) return std::vector<StateListEntry>{};
  auto listing = add_read_dir_context(platform::list_dir(dir), dir);
  if (!listing) return std::unexpected(std::move(listing.error()));
  // One unreadable entry fails the whole scan; it does not just drop that entry.
  if (listing->entry_error) return std::unexpected(std::move(*listing->entry_error));
  std::vector<StateListEntry> entries;
  for (const platform::DirEntry& item : listing->entries) {
    // A link may lead out of the folder, and what is listed here may be removed: only the
    // folder's own regular files count.
    if (item.is_link || item.kind != platform::FileKind::kFile) continue;
    // The comparison is case-sensitive. A name like ".json" is, to std::filesystem, a stem with no
    // extension, so it is skipped too.
    if (item.path.extension() != ".json") continue;
    auto loaded = open_state_file(item.path, platform::path_to_utf8(item.path),
                                  StateFileContents::kCountsOnly);
    // Files that fail to open as state files are dropped without an error.
    if (!loaded) continue;
    // A failed stat leaves out only "modifiedAt"; the entry is still listed.
    auto info = platform::file_info(item.path);
    entries.push_back({state_list_entry_value(item.path, *loaded,
                                              info ? info->modified_ms : std::nullopt),
                       item.path});
  }
  // stable_sort keeps listing order among equal creation times. A missing or non-unsigned
  // createdAt counts as 0 and sorts last.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const StateListEntry& a, const StateListEntry& b) {
                     return state_entry_created_at(a.value).value_or(0) >
                            state_entry_created_at(b.value).value_or(0);
                   });
  return entries;
}

std::optional<uint64_t> state_entry_created_at(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto it = entry.find("createdAt");
  // Negative, floating or textual values yield nullopt rather than a converted number.
  if (it == entry.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

bool state_entry_matches(const nlohmann::json& entry, std::string_view name) {
  // All three comparisons are exact and case-sensitive. A "source" that is absent or not an object
  // contributes no profile, and a non-text member never matches.
  for (const std::string* text : {text_member(entry, "name"), text_member(entry, "fileName"),
                                  text_member(source_of(entry), "profileName")}) {
    if (text && *text == name) return true;
  }
  return false;
}

std::string state_list_text(const std::vector<StateListEntry>& entries) {
  const std::string dir(STATE_DIR);
  // An empty list gets the single sentence with no header.
  if (entries.empty()) return "No state files found in " + dir + ".";
  std::string text = std::to_string(entries.size()) + " state file(s) in " + dir + ":";
  for (const StateListEntry& entry : entries) {
    const nlohmann::json& source = source_of(entry.value);
    text += "\n- " + text_or_empty(entry.value, "name");
    // The profile appears only when the source holds it as text; a missing origin or path prints
    // as empty.
    if (const std::string* profile = text_member(source, "profileName")) {
      text += " profile=" + *profile;
    }
    text += " origin=" + text_or_empty(source, "origin") + " path=" +
            text_or_empty(entry.value, "path");
  }
  return text;
}

}  // namespace vesk
