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

[[noreturn]] void exit_with_text(const RpcError& error, std::string text) {
  text += '\n';
  (void)platform::write_stderr(text);
  end_process(exit_code_for(error.code));
}

}  // namespace

RpcError reply_error(const RpcResponse& reply) {
  if (reply.error) return *reply.error;
  return RpcError{"unknown_error", "unknown extension error", std::nullopt};
}

std::string rpc_error_text(const RpcError& error) {
  std::string text = error.code + ": " + error.message;
  if (error.code == "invalid_args" && error.message == "target is required") {
    text +=
        "\nHint: quote refs in PowerShell, for example `click '@e4'`; if the ref is stale, rerun "
        "`snapshot -i` or `find`.";
  }
  return redact_text(text);
}

std::string rpc_error_report_text(const RpcError& error, std::span<const nlohmann::json> warnings) {
  return rpc_error_text(error) + warning_lines(warnings);
}

Result<void> print_rpc_error_envelope(const RpcError& error,
                                      std::span<const std::string> ignored_flags,
                                      std::span<const PolicyWarning> domain_warnings) {
  auto values = warnings_to_values({}, domain_warnings);
  if (!values) return std::unexpected(std::move(values.error()));
  return print_error_envelope(record_of(error), ignored_flags, *values);
}

Result<nlohmann::json> rpc_result_or_exit(RpcResponse reply, bool json,
                                          std::span<const std::string> ignored_flags,
                                          std::span<const PolicyWarning> domain_warnings) {
  if (auto value = ok_value(reply)) return std::move(*value);
  const RpcError error = reply_error(reply);
  if (json) {
    auto printed = print_rpc_error_envelope(error, ignored_flags, domain_warnings);
    if (!printed) return std::unexpected(std::move(printed.error()));
    end_process(exit_code_for(error.code));
  }
  std::string text = rpc_error_text(error);
  for (const PolicyWarning& w : domain_warnings) {
    text += "\nWarning [" + w.code + "]: " + w.message;
  }
  exit_with_text(error, std::move(text));
}

Result<nlohmann::json> rpc_result_or_exit_with_values(RpcResponse reply, bool json,
                                                      std::span<const std::string> ignored_flags,
                                                      std::span<const nlohmann::json> warnings) {
  if (auto value = ok_value(reply)) return std::move(*value);
  const RpcError error = reply_error(reply);
  if (json) {
    auto printed = print_error_envelope(record_of(error), ignored_flags, warnings);
    if (!printed) return std::unexpected(std::move(printed.error()));
    end_process(exit_code_for(error.code));
  }
  exit_with_text(error, rpc_error_report_text(error, warnings));
}

}  // namespace vesk
