#pragma once
// The result of inspecting a state file: its metadata and counts, never a stored value or
// storage key name, with the receipt of `state inspect --record`.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "state_file/receipts.h"
#include "state_file/state_file_io.h"

namespace vesk {

/// {"bytes", "counts", "createdAt", "kind", "path": `shown`, "schemaVersion", "source"}, and in
/// text mode "text": the lines "State file:", "Schema:", "Created:", "Origin:", "URL:",
/// "Profile:" and "Session:" when known, "Size:", "Counts:" and "Values: not shown by
/// metadata-only inspect".
nlohmann::json state_inspection_result(const LoadedStateFile& loaded, std::string_view shown,
                                       bool text_mode);

/// Adds "receipt": {"expiresAt", "path", "recorded": true} and, when the result has a text, the
/// line "Receipt: recorded at {path} until {expiresAt}".
void add_inspection_receipt(nlohmann::json& result, const RecordedReceipt& recorded);

}  // namespace vesk
