/*
 * Builds the JSON warning objects {"code", "feature", "message"} and the standard-error text for
 * warnings. State- and domain-policy warnings go through one shared builder, and
 * warnings_to_values lists state warnings before domain warnings, returning the first
 * serialization error instead of a partial list. Configuration warnings become one "warning:" line
 * each, with message and path redacted, and print_config_warnings writes that text only when there
 * is something to write.
 */
#include <nlohmann/json.hpp>

#include "output/warnings.h"

#include "platform/platform.h"
#include "redaction/redaction.h"

namespace vesk {

namespace {
nlohmann::json warning_object(const PolicyWarning& warning) {
  return nlohmann::json{
      {"code", warning.code}, {"feature", warning.feature}, {"message", warning.message}};
}
}  // namespace

// Both serializers return the same object from warning_object, so with the shown builder the
// Result never holds an error.
Result<nlohmann::json> serialize_domain_policy_warning(const PolicyWarning& warning) {
  return warning_object(warning);
}

Result<nlohmann::json> serialize_state_policy_warning(const PolicyWarning& warning) {
  return warning_object(warning);
}

nlohmann::json ignored_flag_warning(std::string_view flag) {
  std::string message(flag);
  // Only the message passes through redact_text; "feature" keeps the flag exactly as given.
  message +=
      " is accepted for corvane CLI compatibility but is not applied to the current Firefox "
      "WebExtension session.";
  return nlohmann::json{{"code", "IGNORED_GLOBAL_FLAG"},
                        {"feature", std::string(flag)},
                        {"message", redact_text(message)}};
}

Result<std::vector<nlohmann::json>> warnings_to_values(std::span<const PolicyWarning> state,
                                                       std::span<const PolicyWarning> domain) {
  std::vector<nlohmann::json> values;
  // One reservation for both spans keeps the pushes below from reallocating.
  values.reserve(state.size() + domain.size());
  for (const PolicyWarning& w : state) {
    auto value = serialize_state_policy_warning(w);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  for (const PolicyWarning& w : domain) {
    auto value = serialize_domain_policy_warning(w);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  return values;
}

std::string config_warnings_text(std::span<const ConfigWarning> warnings) {
  std::string out;
  for (const ConfigWarning& w : warnings) {
    out += "warning: ";
    out += redact_text(w.message);
    out += " (";
    out += redact_text(platform::path_to_utf8(w.path));
    out += ")\n";
  }
  return out;
}

void print_config_warnings(std::span<const ConfigWarning> warnings) {
  // An empty list skips the write entirely.
  if (warnings.empty()) return;
  (void)platform::write_stderr(config_warnings_text(warnings));
}

}  // namespace vesk
