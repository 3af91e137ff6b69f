/*
 * Seals the password words of an `auth save` command into protected tokens before they are kept in
 * a pending confirmation, and opens them again before the replay. Both directions find the same
 * places through password_places, and each rewrites only the text from the value's offset to the
 * end of its word, so a "--password=" prefix stays in clear. Batch lines are handled separately. A
 * whole sub-command text is sealed when it holds such a password or already begins with the token
 * prefix. On restore, every batch word beginning with the prefix is opened.
 */
#include "confirmations/secret_words.h"

#include "action_policy/action_category.h"
#include "command_words/command_words.h"
#include "encoding/base64.h"
#include "platform/secret.h"

namespace vesk {

namespace {

// The outermost context of every restore failure; the tests compare against this exact text.
constexpr std::string_view kRestoreFailed =
    "protected password in the pending confirmation record cannot be restored";

constexpr std::string_view kPasswordFlag = "--password";

// Where the password values of an `auth save` line stand (options may stand before the "save").
std::vector<WordValue> password_places(std::span<const std::string> words) {
  // Lines that are not `auth save` give no places, so a "--password" of any other command, such as
  // `fill`, stays as typed.
  if (!subcommand_position(words, "auth", "save")) return {};
  return option_values(words, kPasswordFlag).values;
}

bool is_batch(std::span<const std::string> words) { return !words.empty() && words[0] == "batch"; }

bool batch_text_holds_password(const std::string& text) {
  // The text is wrapped as a two-word batch line so that policy_subcommands splits it the same way
  // it splits a real batch line.
  const std::vector<std::string> line = {"batch", text};
  auto subcommands = policy_subcommands(line);
  if (!subcommands) return false;  // the gate refuses such a line before anything is recorded
  for (const auto& words : *subcommands) {
    if (!password_places(words).empty()) return true;
  }
  return false;
}

Result<std::string> seal_word(std::string_view plain) {
  auto sealed = platform::protect_secret(plain);
  if (!sealed) {
    return fail(std::move(sealed.error()).context("failed to protect a password for the record"));
  }
  // The sealed bytes are base64-encoded so that the token is plain text behind the prefix, which
  // open_token strips again.
  return std::string(kProtectedWordPrefix) + base64_encode(*sealed);
}

Result<std::string> open_token(std::string_view token) {
  if (!token.starts_with(kProtectedWordPrefix)) {
    return fail(
        Error("the password is not a protected token").context(std::string(kRestoreFailed)));
  }
  // Only the part after the prefix is decoded; a word that is not valid base64, such as the prefix
  // followed by "!!", fails here.
  auto sealed = base64_decode(token.substr(kProtectedWordPrefix.size()));
  if (!sealed) return fail(std::move(sealed.error()).context(std::string(kRestoreFailed)));
  auto plain = platform::unprotect_secret(*sealed);
  if (!plain) return fail(std::move(plain.error()).context(std::string(kRestoreFailed)));
  return plain;
}

}  // namespace

Result<std::vector<std::string>> protect_secret_words(std::span<const std::string> words) {
  std::vector<std::string> out(words.begin(), words.end());
  for (const WordValue& place : password_places(words)) {
    auto token = seal_word(std::string_view(words[place.word]).substr(place.offset));
    if (!token) return fail(std::move(token.error()));
    // For a separate password word the offset covers the whole word. For "--password=pw" only "pw"
    // is replaced, so the word becomes "--password=" followed by the token.
    out[place.word].replace(place.offset, std::string::npos, *token);
  }
  if (is_batch(words)) {
    for (size_t i = 1; i < words.size(); ++i) {
      // "--bail" is a flag of the batch line itself, not sub-command text.
      if (words[i] == "--bail") continue;
      // A text that already begins with the prefix is sealed again even without a password,
      // because restore opens every prefixed batch word; it then gets back the original text
      // rather than trying to open a look-alike.
      if (!words[i].starts_with(kProtectedWordPrefix) && !batch_text_holds_password(words[i])) {
        continue;
      }
      auto token = seal_word(words[i]);
      if (!token) return fail(std::move(token.error()));
      out[i] = std::move(*token);
    }
  }
  return out;
}

Result<std::vector<std::string>> restore_secret_words(std::span<const std::string> words) {
  std::vector<std::string> out(words.begin(), words.end());
  for (const WordValue& place : password_places(words)) {
    auto plain = open_token(std::string_view(words[place.word]).substr(place.offset));
    if (!plain) return fail(std::move(plain.error()));
    out[place.word].replace(place.offset, std::string::npos, *plain);
  }
  if (is_batch(words)) {
    for (size_t i = 1; i < words.size(); ++i) {
      // Every prefixed batch word is opened, which is what the double sealing in
      // protect_secret_words relies on.
      if (!words[i].starts_with(kProtectedWordPrefix)) continue;
      auto plain = open_token(words[i]);
      if (!plain) return fail(std::move(plain.error()));
      out[i] = std::move(*plain);
    }
  }
  return out;
}

}  // namespace vesk
