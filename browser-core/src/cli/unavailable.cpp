/*
 * Builds the NotAvailableError report of a browser command whose first word is unavailable.
 * check_unsupported_root picks the word and composes the message, and print_not_available redacts
 * it and returns either one text line or the JSON envelope.
 */
#include "cli/unavailable.h"

#include <nlohmann/json.hpp>

#include "cli/compatibility_document.h"
#include "output/json_text.h"
#include "output/warnings.h"
#include "redaction/redaction.h"

namespace vesk::cli {

Result<std::string> print_not_available(std::string_view feature, std::string_view message,
                                        const OutputMode& mode) {
  const std::string redacted = redact_text(message);
  // The text line carries no warnings; the ignored flags appear only in the JSON envelope, one
  // warning each, in flag order.
  if (!mode.json) return "NotAvailableError: " + redacted;
  nlohmann::json warnings = nlohmann::json::array();
  for (const std::string& flag : mode.ignored_flags) warnings.push_back(ignored_flag_warning(flag));
  const nlohmann::json envelope = {
      {"error",
       {{"code", "NotAvailableError"},
        {"data", {{"compatibility", "not_available"}, {"feature", std::string(feature)}}},
        {"message", redacted}}},
      {"success", false},
      {"warnings", std::move(warnings)},
  };
  return pretty_json(envelope);
}

Result<std::optional<std::string>> check_unsupported_root(std::span<const std::string> args,
                                                          const OutputMode& mode) {
  // Only the first word decides; the rest of the line is never read.
  if (args.empty() || !is_unavailable_word(args.front())) return std::nullopt;
  const std::string& first = args.front();
  const std::string message =
      "This documented corvane command is parsed by vesk-browser but is not implemented on the "
      "Firefox WebExtension backend yet: " +
      first;
  auto report = print_not_available(first, message, mode);
  // A failure to format the report is passed on unchanged.
  if (!report) return std::unexpected(report.error());
  return std::optional<std::string>(std::move(*report));
}

}  // namespace vesk::cli
