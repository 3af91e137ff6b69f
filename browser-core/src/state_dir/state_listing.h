#pragma once
// The listing of the state directory: one description per valid state file at its top level,
// newest first, and the summary of a state file that listings and inspections share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "state_file/state_file_io.h"

namespace vesk {

/// What listings and inspections show of an opened state file: "schemaVersion", "kind",
/// "createdAt", "bytes", "source" ("origin", "displayUrl", and "profileName" and "sessionId" when
/// the file has them) and "counts" ("cookies", "localStorageKeys", "sessionStorageKeys"). No
/// stored value or storage key is ever copied.
nlohmann::json state_metadata_value(const LoadedStateFile& loaded);

/// One listed state file.
struct StateListEntry {
  /// The description: "name", "fileName", "path", "schemaVersion", "kind", "createdAt",
  /// "source", "counts", "bytes" and, when known, "modifiedAt".
  nlohmann::json value;
  /// The file itself, usable even when its name is not valid Unicode.
  std::filesystem::path file;
};

/// The state files in the working folder's state directory, greatest createdAt first (equal
/// ones in listing order). Only regular files whose name ends in ".json" (case-sensitive) and
/// that open as valid state files are listed; links are never followed, folders never entered,
/// and every other entry is skipped without a word. A missing state directory is an empty list.
/// Errors: "failed to read .vesk-state" over the system's error when it cannot be listed; the
/// system's error alone when one of its entries cannot be read.
Result<std::vector<StateListEntry>> scan_state_directory();

/// The entry's "createdAt" when it is an unsigned integer.
std::optional<uint64_t> state_entry_created_at(const nlohmann::json& entry);

/// True when the entry's "name", "fileName" or "source"."profileName" is exactly `name`.
bool state_entry_matches(const nlohmann::json& entry, std::string_view name);

/// "No state files found in .vesk-state." or the header "{n} state file(s) in .vesk-state:"
/// and one line "- {name}[ profile={profileName}] origin={origin} path={path}" per entry.
std::string state_list_text(const std::vector<StateListEntry>& entries);

}  // namespace vesk
