/*
 * Turns a local error into what the program reports. `classify_error` picks a code word and phase
 * by searching the error text for the first match in a fixed list of substrings, and
 * `exit_code_for` maps that code word to a process exit code through an exact-match table.
 * `error_envelope_text` builds the redacted JSON envelope, and `print_error_envelope` writes it to
 * standard output. `emit_error` uses these in JSON mode; in text mode it hands the error back for
 * the entry to print. `report_error` first turns the mode's domain-policy warnings into warning
 * objects.
 */
#include "output/errors.h"

#include <array>

#include "output/json_text.h"
#include "output/print.h"
#include "redaction/redaction.h"

namespace vesk {

namespace {

// A substring to look for in an error text, paired with the class it yields.
struct Needle {
  std::string_view text;
  ErrorClass result;
};

// Order matters: the first needle found wins.
constexpr std::array<Needle, 16> kNeedles = {{
    {"timed out waiting for vesk-browser extension session", {"timeout", "connect"}},
    {"timed out waiting for Firefox extension response", {"timeout", "connect"}},
    {"extension_disconnected", {"extension_disconnected", "session"}},
    {"no live Firefox extension session found", {"extension_disconnected", "session"}},
    {"session_not_found", {"session_not_found", "session"}},
    {"invalid_args:", {"invalid_args", "parse"}},
    {"DomainPolicyError:", {"DomainPolicyError", "policy"}},
    {"ActionPolicyError:", {"ActionPolicyError", "policy"}},
    {"ConfirmationRequired:", {"ConfirmationRequired", "policy"}},
    {"ConfirmationDenied:", {"ConfirmationDenied", "policy"}},
    {"ConfirmationExpired:", {"ConfirmationExpired", "policy"}},
    {"confirmation_not_found:", {"confirmation_not_found", "policy"}},
    {"web-ext exited before vesk-browser connected", {"browser_launch_failed", "launch"}},
    {"failed to start web-ext", {"browser_launch_failed", "launch"}},
    {"could not discover Firefox", {"browser_launch_failed", "launch"}},
    {"multiple_sessions", {"multiple_sessions", "session"}},
}};

// A code word paired with its exit code; only an exact match of the whole word counts.
struct ExitCode {
  std::string_view code;
  int exit_code;
};

// Code words missing here give 1. This includes several words that `classify_error` itself
// produces: "extension_disconnected", "session_not_found", "multiple_sessions",
// "browser_launch_failed" and "command_failed".
constexpr std::array<ExitCode, 16> kExitCodes = {{
    {"timeout", 124},
    {"TimeoutError", 124},
    {"not_found", 44},
    {"ref_stale", 44},
    {"not_enabled", 44},
    {"ElementNotFound", 44},
    {"ambiguous_locator", 44},
    {"invalid_args", 2},
    {"InvalidArgumentError", 2},
    {"DomainPolicyError", 2},
    {"ActionPolicyError", 2},
    {"ConfirmationDenied", 2},
    {"ConfirmationExpired", 2},
    {"confirmation_not_found", 2},
    {"ConfirmationRequired", 75},
    {"NotAvailableError", 78},
}};

// The returned view points into `object`, so it is valid only while that JSON value lives. A
// non-object, a missing key or a non-string member gives `fallback`.
std::string_view string_member(const nlohmann::json& object, const char* key,
                               std::string_view fallback) {
  if (!object.is_object()) return fallback;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fallback;
  return found->get_ref<const std::string&>();
}

}  // namespace

// List order decides, not position in the text. "invalid_args: x; session_not_found: y" gives
// "session_not_found" because that needle comes earlier in the list. An empty text matches nothing
// and falls through.
ErrorClass classify_error(std::string_view text) {
  for (const Needle& needle : kNeedles) {
    if (text.find(needle.text) != std::string_view::npos) return needle.result;
  }
  return {"command_failed", "runtime"};
}

// The comparison is case-sensitive, so "Timeout" gives 1 while "timeout" gives 124.
int exit_code_for(std::string_view code) {
  for (const ExitCode& entry : kExitCodes) {
    if (entry.code == code) return entry.exit_code;
  }
  return 1;
}

Result<std::string> error_envelope_text(const ErrorRecord& record,
                                        std::span<const std::string> ignored_flags,
                                        std::span<const nlohmann::json> warnings) {
  // Ignored-flag warnings come first, then the given warnings unchanged; only message and data are
  // redacted below.
  nlohmann::json warning_array = nlohmann::json::array();
  for (const std::string& flag : ignored_flags) warning_array.push_back(ignored_flag_warning(flag));
  for (const nlohmann::json& w : warnings) warning_array.push_back(w);

  // A missing data value becomes JSON null. Redaction works on this copy, so `record` stays
  // untouched.
  nlohmann::json data = record.data.value_or(nullptr);
  redact_json(data);

  nlohmann::json error = nlohmann::json::object();
  error["code"] = record.code;
  error["data"] = std::move(data);
  // Only the message is redacted; the code word is written as given.
  error["message"] = redact_text(record.message);

  nlohmann::json envelope = nlohmann::json::object();
  envelope["error"] = std::move(error);
  envelope["success"] = false;
  envelope["warnings"] = std::move(warning_array);
  // Fails when a string is not valid UTF-8, and that failure is what callers get back.
  return pretty_json(envelope);
}

Result<void> print_error_envelope(const ErrorRecord& record,
                                  std::span<const std::string> ignored_flags,
                                  std::span<const nlohmann::json> warnings) {
  auto text = error_envelope_text(record, ignored_flags, warnings);
  // On a serialisation failure nothing has been written to standard output yet.
  if (!text) return std::unexpected(std::move(text.error()));
  *text += '\n';
  return print_stdout(*text);
}

std::string warning_lines(std::span<const nlohmann::json> warnings) {
  std::string out;
  for (const nlohmann::json& w : warnings) {
    out += "\nWarning [";
    out += string_member(w, "code", "POLICY_WARNING");
    out += "]: ";
    out += string_member(w, "message", "");
  }
  return out;
}

Result<int> emit_error(Error error, const OutputMode& mode,
                       std::span<const nlohmann::json> warnings) {
  // Text mode prints nothing here; the entry prints the returned error. With no warnings the
  // original error goes back intact, keeping its chain and OS code.
  if (!mode.json) {
    if (warnings.empty()) return std::unexpected(std::move(error));
    // Flattens the chain into one message so the warning lines can follow it.
    return std::unexpected(Error(error.to_string() + warning_lines(warnings)));
  }
  // Classification runs on the whole rendered chain, so a needle in any context layer counts.
  const std::string text = error.to_string();
  const ErrorClass cls = classify_error(text);
  // The message is the unredacted text; `error_envelope_text` redacts it. The phase is the only
  // data.
  ErrorRecord record{std::string(cls.code), text,
                     nlohmann::json{{"phase", std::string(cls.phase)}}};
  auto printed = print_error_envelope(record, mode.ignored_flags, warnings);
  if (!printed) return std::unexpected(std::move(printed.error()));
  // For example, "ConfirmationRequired: click" prints its envelope and gives 75.
  return exit_code_for(cls.code);
}

Result<int> report_error(Error error, const OutputMode& mode) {
  auto values = warnings_to_values({}, mode.domain_warnings);
  if (!values) return std::unexpected(std::move(values.error()));
  return emit_error(std::move(error), mode, *values);
}

}  // namespace vesk
