#pragma once
// The result value of a successful command, its text and JSON (success envelope) renderings, and
// the attaching of warnings to it.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "output/outcome.h"
#include "output/warnings.h"

namespace vesk {

/// The default result {"text": "ok"}.
nlohmann::json ok_result();

/// The text to print (the caller adds one newline). JSON mode: the success envelope
/// {"data", "success": true, "warnings"} as two-space pretty JSON. Text mode: the result's "text"
/// when it is a string, else the whole result as pretty JSON. Nothing is redacted. Fails only when
/// the value cannot be written as JSON (invalid UTF-8).
Result<std::string> render_result(const nlohmann::json& result, bool json);

/// Prints `render_result` and a newline on standard output; gives 0, the exit code of a command
/// whose result is printed.
Result<int> print_result(const nlohmann::json& result, bool json);

/// Makes a result that is not an object {"text": its compact JSON}, which keeps what it held.
void make_result_object(nlohmann::json& result);

/// Appends the warning to the result's "warnings" array (creating or replacing a non-array one);
/// a result that is not an object becomes {"text": its compact JSON, "warnings": [warning]}.
void push_warning(nlohmann::json& result, nlohmann::json warning);

/// When the result's "text" is a string, appends "\nWarning [{code}]: {message}" to it.
void append_warning_text(nlohmann::json& result, std::string_view code, std::string_view message);

/// For each warning in order: in text mode its line on "text", then its object into "warnings".
Result<void> add_domain_policy_warnings(nlohmann::json& result,
                                        std::span<const PolicyWarning> warnings, bool text_mode);
/// As `add_domain_policy_warnings`, for the inspected-state warnings.
Result<void> add_state_policy_warnings(nlohmann::json& result,
                                       std::span<const PolicyWarning> warnings, bool text_mode);

/// Pushes one "IGNORED_GLOBAL_FLAG" warning per flag, in order; "text" is never changed.
void add_ignored_flag_warnings(nlohmann::json& result, std::span<const std::string> flags);

/// The last steps of a command's result: the mode's domain-policy warnings
/// (`add_domain_policy_warnings`), its ignored-flag warnings, then `print_result`.
Result<int> print_result_with_warnings(nlohmann::json result, const OutputMode& mode);

}  // namespace vesk
