#pragma once
// Extension errors (a reply whose `ok` is false) as output: their text, their JSON error envelope,
// and turning a reply into its result or into printed output and an exit.

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "ipc/rpc.h"
#include "output/warnings.h"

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
/// redacted, no phase added) with the domain-policy warnings.
Result<void> print_rpc_error_envelope(const RpcError& error,
                                      std::span<const std::string> ignored_flags,
                                      std::span<const PolicyWarning> domain_warnings);

/// The reply's result (or {"text": "ok"} when absent) when `ok` is true. Otherwise prints the
/// extension error (text on standard error, or the JSON envelope on standard output) and ends
/// the process with `exit_code_for` of its code; returns only a failure to print the envelope.
Result<nlohmann::json> rpc_result_or_exit(RpcResponse reply, bool json,
                                          std::span<const std::string> ignored_flags,
                                          std::span<const PolicyWarning> domain_warnings);

/// As `rpc_result_or_exit`, with the warnings already given as warning objects.
Result<nlohmann::json> rpc_result_or_exit_with_values(RpcResponse reply, bool json,
                                                      std::span<const std::string> ignored_flags,
                                                      std::span<const nlohmann::json> warnings);

}  // namespace vesk
