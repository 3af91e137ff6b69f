#pragma once
// Local errors as output: the classification of an error text into a code word and phase, the
// exit-code table, the JSON error envelope and the reporters that print it and end the process.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "output/warnings.h"

namespace vesk {

/// Code word and phase of a local error.
struct ErrorClass {
  std::string_view code;
  std::string_view phase;  ///< "connect", "session", "parse", "policy", "launch" or "runtime"
};

/// The first needle of the fixed list found (case-sensitively) in the text decides; no needle
/// gives "command_failed" / "runtime".
ErrorClass classify_error(std::string_view text);

/// The process exit code of a code word (exact comparison): 124, 44, 2, 75, 78, else 1.
int exit_code_for(std::string_view code);

/// What the error envelope reports: the shape of an extension's error body.
struct ErrorRecord {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> data;
};

/// The error envelope {"error": {"code", "data", "message"}, "success": false, "warnings"} as
/// two-space pretty JSON (no final newline). Message and data are redacted here; "warnings" holds
/// one ignored-flag warning per flag, then the given warning objects.
Result<std::string> error_envelope_text(const ErrorRecord& record,
                                        std::span<const std::string> ignored_flags,
                                        std::span<const nlohmann::json> warnings);

/// Prints `error_envelope_text` and a newline on standard output; fails only when the envelope
/// cannot be serialised or written.
Result<void> print_error_envelope(const ErrorRecord& record,
                                  std::span<const std::string> ignored_flags,
                                  std::span<const nlohmann::json> warnings);

/// The text-mode lines of warning objects: "\nWarning [{code}]: {message}" each, the code
/// "POLICY_WARNING" and an empty message standing in for missing or non-string members.
std::string warning_lines(std::span<const nlohmann::json> warnings);

/// Reports a local error. JSON mode: prints the error envelope (classified code, redacted chain,
/// "data": {"phase"}) and ends the process with the code's exit code; returns only when printing
/// failed, with that failure. Text mode: returns the error for the program entry to print,
/// flattened into one message with the warning lines appended when there are warnings.
[[nodiscard]] std::unexpected<Error> emit_error(Error error, bool json,
                                                std::span<const std::string> ignored_flags,
                                                std::span<const nlohmann::json> warnings);

/// `emit_error` without warnings.
[[nodiscard]] std::unexpected<Error> report_error(Error error, bool json,
                                                  std::span<const std::string> ignored_flags);

/// `emit_error` with the domain-policy warnings as warning objects; a failed conversion is
/// returned in place of the reported error.
[[nodiscard]] std::unexpected<Error> report_error_with_warnings(
    Error error, bool json, std::span<const std::string> ignored_flags,
    std::span<const PolicyWarning> domain_warnings);

/// Flushes standard output and standard error and ends the process with the exit code.
[[noreturn]] void end_process(int exit_code);

}  // namespace vesk
