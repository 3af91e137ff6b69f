#pragma once
// Local errors as output: the classification of an error text into a code word and phase, the
// exit-code table, the JSON error envelope and the reporters that print it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "output/outcome.h"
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

/// Reports a local error with `warnings` as its warning objects (of the mode, only the JSON switch
/// and the ignored flags count). JSON mode: prints the error envelope (classified code, redacted
/// chain, "data": {"phase"}) and gives the code's exit code. Text mode: gives back the error for
/// the program's entry to print, flattened into one message with the warning lines appended when
/// there are warnings. A failure to print the envelope comes back in place of the error.
[[nodiscard]] Result<int> emit_error(Error error, const OutputMode& mode,
                                     std::span<const nlohmann::json> warnings);

/// `emit_error` with the mode's domain-policy warnings as warning objects; a failed conversion
/// comes back in place of the reported error.
[[nodiscard]] Result<int> report_error(Error error, const OutputMode& mode);

/// The value of `result`, or the command's end after its error was reported (`report_error`).
template <class T>
Step<T> value_or_report(Result<T> result, const OutputMode& mode) {
  if (!result) return end_command(report_error(std::move(result.error()), mode));
  return std::move(*result);
}

}  // namespace vesk
