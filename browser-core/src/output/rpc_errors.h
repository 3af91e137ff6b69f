#pragma once
// Extension errors (a reply whose `ok` is false) as output: their text, their JSON error envelope,
// and turning a reply into its result, or into printed output and the command's exit code.

#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "ipc/rpc.h"
#include "output/outcome.h"

namespace vesk {

/// The reply's error body, or code "unknown_error" / message "unknown extension error" when the
/// reply carries none.
RpcError reply_error(const RpcResponse& reply);

/// "{code}: {message}", with the PowerShell quoting hint for exactly invalid_args / "target is
/// required"; the whole text redacted.
std::string rpc_error_text(const RpcError& error);

/// The text-mode report of an extension error: `rpc_error_text` followed by one
/// "\nWarning [{code}]: {message}" line per warning object (not redacted); no final newline.
std::string rpc_error_report_text(const RpcError& error, std::span<const nlohmann::json> warnings);

/// Prints the error envelope of an extension error (its code unchanged, message and data
/// redacted, no phase added) with the mode's ignored flags and domain-policy warnings.
Result<void> print_rpc_error_envelope(const RpcError& error, const OutputMode& mode);

/// The reply's result (or {"text": "ok"} when absent or null) when `ok` is true. Otherwise
/// prints the extension error (its text and the mode's domain-policy warning lines on standard
/// error, or the JSON envelope on standard output) and ends the command with `exit_code_for` of
/// its code; a failure to print the envelope ends it as an error.
Step<nlohmann::json> rpc_result_or_report(RpcResponse reply, const OutputMode& mode);

/// As `rpc_result_or_report`, with `warnings` (warning objects) in place of the mode's
/// domain-policy warnings.
Step<nlohmann::json> rpc_result_or_report_with_values(RpcResponse reply, const OutputMode& mode,
                                                      std::span<const nlohmann::json> warnings);

}  // namespace vesk
