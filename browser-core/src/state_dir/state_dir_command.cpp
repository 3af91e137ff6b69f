/*
 * Runs the state subcommands over the state directory and returns JSON objects, each with a "text"
 * field. The listing comes from scan_state_directory. Renaming resolves both arguments, checks
 * that the source exists and the destination does not, creates the destination's folders and moves
 * the file without replacing anything. Clearing and cleaning share remove_listed: it first drops
 * stale temporary files, then rescans the directory and removes matching entries in listing order,
 * stopping at the first failure. Callers pass the time used for the stale-temporary check.
 */
#include "state_dir/state_dir_command.h"

#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "fileio/stale_temporaries.h"
#include "platform/platform.h"
#include "state_dir/state_listing.h"
#include "state_dir/state_names.h"

namespace vesk {
namespace {

// Milliseconds in a day: 24 × 60 × 60 × 1000.
constexpr uint64_t kDayMs = 86400000;

// reported is true only for the refusals the command prints itself.
std::unexpected<StateRenameFailure> rename_failed(Error error, bool reported) {
  return std::unexpected(StateRenameFailure{std::move(error), reported});
}

// Removes the listed files for which `remove` holds, in list order; gives their paths. The first
// failure ends the removal. Saves killed before their move left their whole state in temporary
// files that no listing shows: those older than a minute go first, whatever happens to them.
Result<nlohmann::json> remove_listed(const std::function<bool(const StateListEntry&)>& remove,
                                     uint64_t now) {
  (void)remove_stale_temporaries(platform::path_from_utf8(STATE_DIR), now);
  // The scan runs after the temporaries are gone; a scan error returns before any listed file is
  // removed.
  auto entries = scan_state_directory();
  if (!entries) return std::unexpected(std::move(entries.error()));
  nlohmann::json removed = nlohmann::json::array();
  for (const StateListEntry& entry : *entries) {
    if (!remove(entry)) continue;
    // The path shown comes from the entry's "path" field, or "" when that field is missing; it
    // goes into both the error and the result.
    const std::string shown = entry.value.value("path", "");
    // Files removed earlier stay removed, and their list is dropped along with the error.
    if (auto gone = platform::remove_file(entry.file); !gone) {
      return fail(std::move(gone.error()).context("failed to remove state file " + shown));
    }
    removed.push_back(shown);
  }
  return removed;
}

}  // namespace

Result<nlohmann::json> state_list_result() {
  auto entries = scan_state_directory();
  if (!entries) return std::unexpected(std::move(entries.error()));
  nlohmann::json states = nlohmann::json::array();
  for (const StateListEntry& entry : *entries) states.push_back(entry.value);
  return nlohmann::json{{"directory", STATE_DIR},
                        {"states", std::move(states)},
                        {"text", state_list_text(*entries)}};
}

std::expected<nlohmann::json, StateRenameFailure> rename_state_file(std::string_view old_argument,
                                                                    std::string_view new_argument,
                                                                    PathSyntax syntax) {
  auto old_text = resolve_state_path(old_argument, syntax);
  // Errors from resolving either argument are not reported by the command itself.
  if (!old_text) return rename_failed(std::move(old_text.error()), false);
  auto new_text = rename_destination_path(new_argument, syntax);
  if (!new_text) return rename_failed(std::move(new_text.error()), false);
  const std::filesystem::path from = platform::path_from_utf8(*old_text);
  const std::filesystem::path to = platform::path_from_utf8(*new_text);
  // Built once and used both by the check before the move and when the move finds the destination
  // taken.
  const Error destination_exists("invalid_args: destination already exists: " + *new_text);
  // Any failure of file_info counts as "does not exist".
  if (!platform::file_info(from)) {
    return rename_failed(Error("invalid_args: state file does not exist: " + *old_text), true);
  }
  // This check runs before any folder is created, so an existing destination leaves no new folders
  // behind.
  if (platform::file_info(to)) return rename_failed(destination_exists, true);
  // A destination with no folder part has an empty parent, and nothing is created.
  if (const std::filesystem::path parent = to.parent_path(); !parent.empty()) {
    if (auto made = platform::create_owner_only_dirs(parent); !made) {
      return rename_failed(
          std::move(made.error()).context("failed to create " + path_text_as_is(parent)), false);
    }
  }
  if (auto moved = platform::rename_no_replace(from, to); !moved) {
    // Something appeared at the destination after the check: it stays as it is.
    if (moved.error().os_code() == platform::kAlreadyExists) {
      return rename_failed(destination_exists, true);
    }
    return rename_failed(std::move(moved.error())
                             .context("failed to rename state file " + *old_text + " to " +
                                      *new_text),
                         false);
  }
  return nlohmann::json{{"oldPath", *old_text},
                        {"newPath", *new_text},
                        {"text", "Renamed state file " + *old_text + " to " + *new_text}};
}

Result<nlohmann::json> clear_state_files(const std::optional<std::string>& name, bool all) {
  if (!all && !name) return fail("invalid_args: state clear requires <name> or --all");
  auto removed = remove_listed([&](const StateListEntry& entry) {
    // *name is read only when all is false, and the check above returns early when name is absent
    // in that case.
    return all || state_entry_matches(entry.value, *name);
  }, platform::wall_clock_ms());
  if (!removed) return removed;
  const std::string text = "Removed " + std::to_string(removed->size()) + " state file(s).";
  return nlohmann::json{
      {"directory", STATE_DIR}, {"removed", std::move(*removed)}, {"text", text}};
}

Result<nlohmann::json> clean_state_files(uint64_t days, uint64_t now) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Saturates instead of overflowing: days greater than max/kDayMs give the largest value.
  // Example: 7 days give 604800000.
  const uint64_t span = days > kMax / kDayMs ? kMax : days * kDayMs;
  // Example: now 1000 and 1 day give cutoff 0, since the span exceeds now.
  const uint64_t cutoff = now >= span ? now - span : 0;
  auto removed = remove_listed([&](const StateListEntry& entry) {
    const std::optional<uint64_t> created = state_entry_created_at(entry.value);
    // An entry is kept only with a createdAt strictly after the cutoff; one exactly at the cutoff,
    // or with no readable createdAt, is removed.
    return !(created && *created > cutoff);
  }, now);
  if (!removed) return removed;
  const std::string text = "Removed " + std::to_string(removed->size()) +
                           " state file(s) older than " + std::to_string(days) + " day(s).";
  return nlohmann::json{{"directory", STATE_DIR},
                        {"olderThanDays", days},
                        {"removed", std::move(*removed)},
                        {"text", text}};
}

}  // namespace vesk
