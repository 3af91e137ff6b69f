#include "cli/unavailable.h"

#include <nlohmann/json.hpp>
#include <set>

#include "cli/compatibility_document.h"
#include "json/json_reader.h"
#include "output/json_text.h"
#include "output/warnings.h"
#include "redaction/redaction.h"

namespace vesk::cli {

Result<std::string> print_not_available(std::string_view feature, std::string_view message,
                                        const OutputMode& mode) {
  const std::string redacted = redact_text(message);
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

Result<std::string> unsupported_root_entry(const nlohmann::json& entry) {
  if (!entry.is_string()) return fail("unsupportedRoots entries must be strings");
  return entry.get<std::string>();
}

Result<std::optional<std::string>> check_unsupported_root(std::span<const std::string> args,
                                                          const OutputMode& mode) {
  if (args.empty()) return std::nullopt;
  // Almost every command is available: when the word does not even stand in the document as a
  // plain JSON string, it is none of the unavailable words, and the parse can be skipped.
  const std::string_view text = compatibility_document();
  if (text.find('\\') == std::string_view::npos &&
      text.find('"' + args.front() + '"') == std::string_view::npos) {
    return std::nullopt;
  }
  auto document = json::parse_value(text);
  if (!document) return fail(std::move(document.error()).context("invalid unsupported roots json"));
  const auto roots = document->find("unsupportedRoots");
  if (roots == document->end() || !roots->is_array()) {
    return fail("unsupported roots json must contain unsupportedRoots array");
  }
  std::set<std::string, std::less<>> words;
  for (const auto& entry : *roots) {
    auto word = unsupported_root_entry(entry);
    if (!word) return std::unexpected(word.error());
    words.insert(std::move(*word));
  }
  const std::string& first = args.front();
  if (!words.contains(first)) return std::nullopt;
  const std::string message =
      "This documented corvane command is parsed by vesk-browser but is not implemented on the "
      "Firefox WebExtension backend yet: " +
      first;
  auto report = print_not_available(first, message, mode);
  if (!report) return std::unexpected(report.error());
  return std::optional<std::string>(std::move(*report));
}

}  // namespace vesk::cli
