#pragma once
// The two steps the pipe relay applies to a response's result: the large-result replacement and
// the writing of screenshot files.

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "transfer/transfer_table.h"

namespace vesk {

/// Reads a TransferMeta (object or 4-element array form) from a generic value.
Result<TransferMeta> read_transfer_meta(const nlohmann::json& value);

/// When `result` is an object with the key "largeResult", takes that transfer (holding the lock
/// only around the take) and replaces the whole result by the JSON value it carried (a lone
/// surrogate escape in it reads as U+FFFD). Any other result is left alone. Errors: "invalid
/// large result transfer metadata from extension", the take's own, "large result was not valid
/// JSON".
Result<void> replace_large_result(nlohmann::json& result, LockedTransfers& transfers);

/// Depth first, a node before its children: every object with the key "screenshot" has its
/// transfer taken and written to its "screenshotPath" (parent folders made), and its "text" set to
/// "Screenshot written to <path>". The caller holds the transfers lock. Stops at the first error;
/// files written before it stay.
Result<void> materialize_screenshots(nlohmann::json& value, TransferTable& transfers);

}  // namespace vesk
