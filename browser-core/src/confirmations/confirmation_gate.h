#pragma once
// The confirmation gate: the last policy step before a command acts in the browser. A command
// whose action category the confirmation policy lists is either approved at a terminal prompt or
// recorded as a pending confirmation, whose ConfirmationRequired output tells how to approve or
// deny it; the command then ends with exit code 75.

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "confirmations/pending_confirmation.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "output/outcome.h"

namespace vesk {

/// The exit code of a command after its pending confirmation was recorded.
inline constexpr int kConfirmationRequiredExitCode = 75;

/// What a command hands to the gate besides its argument words. The policies must outlive the
/// call.
struct ConfirmationContext {
  PendingConfirmationTarget target;
  std::optional<nlohmann::json> metadata;  ///< extra data for the replay (uploads only)
  const ConfirmationPolicy& confirmation_policy;
  const DomainPolicy& domain_policy;
  const ActionPolicy& action_policy;
};

/// The person asked at the interactive prompt.
class ConfirmationPrompt {
 public:
  virtual ~ConfirmationPrompt() = default;
  /// True when standard input is a terminal (a console, or an MSYS/Cygwin pseudo-terminal).
  virtual bool input_is_terminal() = 0;
  /// Shows the question on standard error and flushes it; failures are ignored.
  virtual void ask(std::string_view question) = 0;
  /// One line of input without its line feed; none at end of input. Input that is not UTF-8
  /// is an error.
  virtual Result<std::optional<std::string>> read_line() = 0;
};

/// The prompt on the process's own standard input and standard error.
ConfirmationPrompt& terminal_prompt();

/// What the gate decided.
struct GateOutcome {
  bool approved_at_prompt = false;
  /// Set when a pending confirmation was saved: the command must stop with exit code 75
  /// (`kConfirmationRequiredExitCode`).
  std::optional<PendingConfirmation> recorded;
  /// Every category the approval lets through, in the order the line names them; the first is
  /// the one a record keeps. Empty when none needs approval.
  std::vector<std::string> categories;
};

/// True for the answers that approve: "y" or "yes", any case, blanks around them allowed.
bool is_approving_answer(std::string_view line);

/// The ConfirmationRequired output of a saved record, final newline included: the five text
/// lines, or (JSON mode) the error-envelope-shaped object with one ignored-flag warning per flag.
/// Its first line or message names `categories` (the gate's), or the record's category when none
/// are given. Nothing in it is redacted.
Result<std::string> confirmation_required_output(const PendingConfirmation& record,
                                                 const OutputMode& mode,
                                                 std::span<const std::string> categories = {});

/// Asks one approval for `categories`: nothing when there are none; the prompt when the policy is
/// interactive (refused at once without a terminal, naming them all), otherwise prunes, records
/// `args` (passwords protected) under the first category and returns the saved record. Prints
/// nothing on standard output.
Result<GateOutcome> decide_confirmation(std::span<const std::string> categories,
                                        std::span<const std::string> args,
                                        const ConfirmationContext& context,
                                        ConfirmationPrompt& prompt);

/// The gate without its printing: nothing when no category needs approval, `approved_at_prompt`
/// when it was approved at the prompt, the saved record when one was written; a refusal is
/// "ConfirmationDenied: ...". The categories are those needing approval among the ones that the
/// whole line (`subcommands` false), or each policy sub-command of a batch line in turn, is
/// judged under (`judged_categories`), in that order; the whole line is recorded.
Result<GateOutcome> run_confirmation_gate(std::span<const std::string> args,
                                          const ConfirmationContext& context,
                                          ConfirmationPrompt& prompt, bool subcommands);

}  // namespace vesk
