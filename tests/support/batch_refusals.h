#pragma once
// The texts that refuse a batch line whose sub-commands another reader could split otherwise,
// as every level of the tests expects them word for word.

#include <string>

namespace vesk::testing {

/// Sub-command `named` (as the refusal names it) holds `separator` outside quotes.
inline std::string batch_separator_refusal(const std::string& named, const std::string& separator) {
  return "invalid_args: batch subcommand `" + named + "` holds `" + separator +
         "` outside quotes, where a shell-like reader ends the command or starts another; "
         "while a policy is active, quote it or give each command as a sub-command of its own";
}

/// Sub-command `named` holds a backslash inside single quotes.
inline std::string batch_backslash_refusal(const std::string& named) {
  return "invalid_args: batch subcommand `" + named +
         "` holds a backslash inside single quotes, where a shell-like reader keeps it and ends "
         "the quote at the next single quote; while a policy is active, write that word inside "
         "double quotes";
}

/// Sub-command `named` holds, outside quotes, the character `code` ("U+FEFF") that other
/// splitters take for a blank.
inline std::string batch_blank_refusal(const std::string& named, const std::string& code) {
  return "invalid_args: batch subcommand `" + named + "` holds " + code +
         " outside quotes, which some readers take for a blank and this one does not; while a "
         "policy is active, write a plain space between words, or quote the word that holds it";
}

/// A line of `command` with option `option`, which it does not take, before its sub-command word
/// (`place`: "sub-command word", or "locator" for find).
inline std::string unknown_option_refusal(const std::string& command, const std::string& option,
                                          const std::string& place = "sub-command word") {
  return "invalid_args: `" + command + "` takes no option `" + option + "`, which stands before its " +
         place + " where another reader may give it a value; while a policy is active, write the " +
         place + " first";
}

/// A sub-command that is itself a batch.
inline const std::string kNestedBatchRefusal =
    "invalid_args: batch subcommand `batch [REDACTED]` is a batch inside a batch, whose lines "
    "another reader may split otherwise; while a policy is active, give its sub-commands to the "
    "outer batch";

}  // namespace vesk::testing
