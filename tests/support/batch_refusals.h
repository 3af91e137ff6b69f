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

/// A sub-command that is itself a batch.
inline const std::string kNestedBatchRefusal =
    "invalid_args: batch subcommand `batch [REDACTED]` is a batch inside a batch, whose lines "
    "another reader may split otherwise; while a policy is active, give its sub-commands to the "
    "outer batch";

}  // namespace vesk::testing
