#pragma once
// Passwords among the words of a stopped command (`auth save ... --password <pass>` or
// `--password=<pass>`, also inside a batch line) are kept in a pending confirmation only as
// protected tokens, sealed for the current user, and opened again just before the replay.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace vesk {

/// The text every protected token begins with.
inline constexpr std::string_view kProtectedWordPrefix = "vesk-protected:v1:";

/// The words with every password replaced by a protected token: the word after each
/// "--password" of an `auth save` line and the text after "=" of each "--password=" word, and
/// every batch sub-command text holding such a line (or already looking like a token). Other
/// words are unchanged.
Result<std::vector<std::string>> protect_secret_words(std::span<const std::string> words);

/// The reverse of `protect_secret_words`. A password place that holds no token, or a token that
/// cannot be opened (changed, or sealed by another user), is an error.
Result<std::vector<std::string>> restore_secret_words(std::span<const std::string> words);

}  // namespace vesk
