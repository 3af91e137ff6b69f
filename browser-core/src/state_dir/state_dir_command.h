#pragma once
// The results of `state list`, `state rename`, `state clear` and `state clean`: what each does
// to the state directory and the object it prints (keys in ascending order, "text" included).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "path_syntax/path_syntax.h"

namespace vesk {

/// {"directory": ".vesk-state", "states": the listing's descriptions, "text": its text}.
Result<nlohmann::json> state_list_result();

/// Why `state rename` stopped. `reported` marks the refusals that the command reports itself
/// (nothing there to move; something already at the destination); other errors are unprinted.
struct StateRenameFailure {
  Error error;
  bool reported = false;
};

/// Moves what `old_argument` names (resolve_state_path) to `new_argument`'s destination
/// (rename_destination_path), creating the destination's missing folders (its owner's only),
/// and never replacing anything at the destination, also when it appears during the move.
/// Result: {"newPath", "oldPath", "text": "Renamed state file {old} to {new}"}. Errors: the two
/// resolutions'; reported "invalid_args: state file does not exist: {old}" and
/// "invalid_args: destination already exists: {new}"; "failed to create {parent}" and
/// "failed to rename state file {old} to {new}" over the system's error.
std::expected<nlohmann::json, StateRenameFailure> rename_state_file(
    std::string_view old_argument, std::string_view new_argument,
    PathSyntax syntax = native_path_syntax());

/// Removes the listed state files that `name` matches (state_entry_matches), or all of them,
/// in list order; and, first, the temporary files that a killed save left in the state
/// directory more than a minute ago (fileio's remove_stale_temporaries). Result: {"directory", "removed": their paths, "text": "Removed {n} state
/// file(s)."}. Errors: the scan's; "invalid_args: state clear requires <name> or --all";
/// "failed to remove state file {path}" over the system's error (earlier removals stand).
Result<nlohmann::json> clear_state_files(const std::optional<std::string>& name, bool all);

/// Removes the listed state files whose createdAt is not after `now` less `days` days
/// (saturating; never before 0), and the stale temporary files as clear_state_files does. Result: {"directory", "olderThanDays", "removed", "text":
/// "Removed {n} state file(s) older than {days} day(s)."}. Errors as for clear_state_files.
Result<nlohmann::json> clean_state_files(uint64_t days, uint64_t now);

}  // namespace vesk
