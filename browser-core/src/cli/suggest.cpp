/*
 * Answers a first word that is not a browser command word. The reply holds up to three similar
 * command names and a hint, as plain text or as a JSON error envelope. check_known_command is the
 * entry point, and nullopt means there is nothing to report.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <numeric>

#include "command_words/command_words.h"
#include "output/json_text.h"
#include "output/warnings.h"
#include "redaction/redaction.h"
#include "text/utf8.h"

namespace vesk::cli {
namespace {

// clang-format off
// The order of the suggestions.
constexpr std::array<std::string_view, 26> kVocabulary = {
    "status", "install", "doctor", "open", "snapshot", "find", "click", "fill", "wait", "mouse",
    "drag", "addinitscript", "removeinitscript", "upload", "set", "clipboard", "auth", "state",
    "session", "skills", "screenshot", "tab", "tabs", "window", "launch", "setup"};
// clang-format on

size_t edit_distance(std::string_view word, std::string_view candidate) {
  // Levenshtein distance over code points, kept in one rolling row, where diagonal holds the
  // previous row's row[j-1]. For example, "clik" to "click" is 1.
  const std::u32string a = decode_utf8(word);
  const std::u32string b = decode_utf8(candidate);
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// A word is similar if either is a prefix of the other or they are at most two edits apart. "opne"
// matches "open" at distance 2, and an empty word matches every candidate.
bool is_similar_command(std::string_view word, std::string_view candidate) {
  return candidate.starts_with(word) || word.starts_with(candidate) ||
         edit_distance(word, candidate) < 3;
}

std::vector<std::string> backtick_candidates(std::span<const std::string> words) {
  std::vector<std::string> out;
  for (const std::string& word : words) out.push_back("`" + word + "`");
  return out;
}

// kVocabulary order, not closeness, decides which three are kept. An empty word gives status,
// install and doctor.
std::vector<std::string> command_suggestions(std::string_view word) {
  std::vector<std::string> out;
  for (std::string_view candidate : kVocabulary) {
    if (out.size() == 3) break;
    if (is_similar_command(word, candidate)) out.emplace_back(candidate);
  }
  return out;
}

Result<std::optional<std::string>> check_known_command(std::span<const std::string> args,
                                                       const OutputMode& mode) {
  if (args.empty() || is_browser_command_word(args.front())) return std::nullopt;
  const std::string& word = args.front();
  const std::vector<std::string> suggestions = command_suggestions(word);
  std::string hint;
  if (suggestions.empty()) {
    hint = "Try `vesk-browser help` for supported commands.";
  } else {
    std::string joined;
    for (const std::string& candidate : backtick_candidates(suggestions)) {
      // Suggestions are joined as "`a` or `b` or `c`".
      joined += joined.empty() ? candidate : " or " + candidate;
    }
    hint = "Did you mean " + joined + "? Try `vesk-browser help " + suggestions.front() + "`.";
  }
  // The message is redacted because it embeds the user's word. The JSON data redacts the word
  // separately.
  const std::string message = redact_text("Unsupported command: " + word + ". " + hint);
  // Plain mode returns the code-prefixed message and omits the ignored-flag warnings.
  if (!mode.json) return std::optional<std::string>("unsupported_command: " + message);

  nlohmann::json warnings = nlohmann::json::array();
  for (const std::string& flag : mode.ignored_flags) warnings.push_back(ignored_flag_warning(flag));
  const nlohmann::json envelope = {
      {"error",
       {{"code", "unsupported_command"},
        {"data", {{"command", redact_text(word)}, {"suggestions", suggestions}}},
        {"message", message}}},
      {"success", false},
      {"warnings", std::move(warnings)},
  };
  // Rendering the envelope is the only way this function fails.
  auto text = pretty_json(envelope);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace vesk::cli
