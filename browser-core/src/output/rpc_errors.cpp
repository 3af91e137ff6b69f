/*
 * Turns an extension reply into its result or into a printed error that ends the command. A reply
 * whose ok is true yields its result regardless of any error body; otherwise JSON mode prints an
 * envelope on standard output and text mode writes the redacted error and warning lines on
 * standard error. Either way the command ends with exit_code_for of the error code, unless
 * printing the envelope fails.
 */
#include "output/rpc_errors.h"

#include "output/errors.h"
#include "output/result.h"
#include "platform/platform.h"
#include "redaction/redaction.h"

namespace vesk {

namespace {

ErrorRecord record_of(const RpcError& error) { return {error.code, error.message, error.data}; }

std::optional<nlohmann::json> ok_value(RpcResponse& reply) {
  if (!reply.ok) return std::nullopt;
  if (!reply.result || reply.result->is_null()) return ok_result();
  return std::move(*reply.result);
}

int print_error_text(const RpcError& error, std::string text) {
  text += '\n';
  (void)platform::write_stderr(text);
  // Returned even when the write to standard error failed, since that result is discarded.
  return exit_code_for(error.code);
}

}  // namespace

RpcError reply_error(const RpcResponse& reply) {
  if (reply.error) return *reply.error;
  return RpcError{"unknown_error", "unknown extension error", std::nullopt};
}

std::string rpc_error_text(const RpcError& error) {
  std::string text = error.code + ": " + error.message;
  // Exact comparison: "target is required." with a period, or another code, gets no hint.
  if (error.code == "invalid_args" && error.message == "target is required") {
    text +=
        "\nHint: quote refs in PowerShell, for example `click '@e4'`; if the ref is stale, rerun "
        "`snapshot -i` or `find`.";
  }
  // Redaction runs over the hint too, after the text is joined.
  return redact_text(text);
}

std::string rpc_error_report_text(const RpcError& error, std::span<const nlohmann::json> warnings) {
  return rpc_error_text(error) + warning_lines(warnings);
}

Result<void> print_rpc_error_envelope(const RpcError& error, const OutputMode& mode) {
  // No state warnings are passed, so the envelope carries only the domain-policy warnings as
  // objects.
  auto values = warnings_to_values({}, mode.domain_warnings);
  if (!values) return std::unexpected(std::move(values.error()));
  return print_error_envelope(record_of(error), mode.ignored_flags, *values);
}

Step<nlohmann::json> rpc_result_or_report(RpcResponse reply, const OutputMode& mode) {
  if (auto value = ok_value(reply)) return std::move(*value);
  const RpcError error = reply_error(reply);
  if (mode.json) {
    auto printed = print_rpc_error_envelope(error, mode);
    if (!printed) return end_command(std::move(printed.error()));
    return end_command(exit_code_for(error.code));
  }
  std::string text = rpc_error_text(error);
  for (const PolicyWarning& w : mode.domain_warnings) {
    // Appended after rpc_error_text has redacted its text, so these lines are not redacted.
    text += "\nWarning [" + w.code + "]: " + w.message;
  }
  return end_command(print_error_text(error, std::move(text)));
}

Step<nlohmann::json> rpc_result_or_report_with_values(RpcResponse reply, const OutputMode& mode,
                                                      std::span<const nlohmann::json> warnings) {
  if (auto value = ok_value(reply)) return std::move(*value);
  const RpcError error = reply_error(reply);
  if (mode.json) {
    auto printed = print_error_envelope(record_of(error), mode.ignored_flags, warnings);
    if (!printed) return end_command(std::move(printed.error()));
    return end_command(exit_code_for(error.code));
  }
  return end_command(print_error_text(error, rpc_error_report_text(error, warnings)));
}

}  // namespace vesk
