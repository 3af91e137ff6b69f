#pragma once
// Refusals of unrecognised browser command words, with suggestions of similar command words.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "output/outcome.h"

namespace vesk::cli {

/// True when one word begins with the other, or their Levenshtein distance over Unicode scalar
/// values is at most 2.
bool is_similar_command(std::string_view word, std::string_view candidate);

/// Each word wrapped in backticks.
std::vector<std::string> backtick_candidates(std::span<const std::string> words);

/// Up to three similar command words, in the order of the suggestion vocabulary.
std::vector<std::string> command_suggestions(std::string_view word);

/// The "unsupported_command" refusal for a browser command whose first word is not recognised:
/// the JSON refusal envelope or the text line, message redacted; nullopt for a recognised word
/// (and for no words).
Result<std::optional<std::string>> check_known_command(std::span<const std::string> args,
                                                       const OutputMode& mode);

}  // namespace vesk::cli
