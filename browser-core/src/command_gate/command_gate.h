#pragma once
// The policy steps of a command that acts in the browser, in their one order: the domain
// allowlist, the action policy and the confirmation settings resolved, the command's navigation
// URL and its words judged, and the confirmation gate; the command's own checks hook in between.
// Every refusal is reported here; the policies themselves print nothing.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "domain_policy/domain_policy.h"
#include "output/outcome.h"
#include "policy_flags/policy_flags.h"
#include "policy_warning/policy_warning.h"
#include "session_target/session_target.h"

namespace vesk {

/// The policies of a command that passed its checks, and whether a person approved it at the
/// prompt.
struct CheckedCommand {
  DomainPolicy domain_policy;
  ActionPolicy action_policy;
  ConfirmationPolicy confirmation_policy;
  bool approved_at_prompt = false;

  /// `mode` with the allowlist's warnings, which the command's reports carry from here on. It
  /// borrows them from this command.
  OutputMode output(const OutputMode& mode) const {
    return mode.with_warnings(domain_policy.warnings);
  }
};

/// Where a command's own checks and then its navigation URL come among the policy steps.
enum class OwnChecksAt {
  after_allowlist,      ///< as soon as the allowlist is resolved
  before_action_check,  ///< once the action policy is resolved, before it judges the words
  after_action_check,   ///< once the action policy let the words pass
};

/// What a command hands to the gate. Whatever it borrows must outlive the call.
struct GateRequest {
  /// The words that the action policy judges and the confirmation gate records. Empty: nothing is
  /// judged and nothing asks for confirmation; the policies are only resolved.
  std::span<const std::string> words;
  /// The words a pending confirmation keeps instead, when they say more than the judged ones (a
  /// launch records its profile and Firefox path); the confirmation gate classifies these.
  std::span<const std::string> recorded_words{};
  PendingConfirmationTarget target{};
  /// The JSON switch and the ignored flags; the allowlist's warnings are added where a report
  /// carries them.
  OutputMode mode{};
  /// Judge each sub-command of a batch line on its own (a browser command's line): the allowlist
  /// judges the URLs its words navigate to (`navigation_urls_of`) in place of `navigation_url`,
  /// and a line that imports state is judged by the inspected-state requirement once its words
  /// have passed the action policy.
  bool subcommands = false;
  /// The confirmation gate's failures reach the program's entry unreported, in JSON mode too.
  bool unreported_gate_errors = false;
  /// A state load's inspected-state warnings. Given, the action policy's refusal carries them and
  /// the allowlist's warnings, as the load's other reports do; otherwise it carries none.
  std::optional<std::span<const PolicyWarning>> state_warnings{};

  OwnChecksAt own_checks_at = OwnChecksAt::after_allowlist;
  /// The command's own checks, given the allowlist; a failure ends the command as the hook says
  /// (it reports its own errors).
  std::function<Step<void>(const DomainPolicy&)> own_checks{};
  /// The URL the allowlist judges, asked for right after the own checks; none: nothing to judge.
  /// A browser command's line (`subcommands`) needs none.
  std::function<std::optional<std::string>()> navigation_url{};
  /// The data a pending confirmation keeps for the replay, given the confirmation policy and
  /// asked for before the gate (an upload's file identities); the hook reports its own errors.
  std::function<Step<std::optional<nlohmann::json>>(const ConfirmationPolicy&)> record_metadata{};
};

/// Runs the steps with the policies resolved from `flags` and the environment: the allowlist,
/// the own checks and URL where `own_checks_at` puts them, the action policy and its judgement of
/// the words, the state imports of a browser command's line, the confirmation settings, while
/// any policy is active the reading of the lines (`check_lines_read_alike`), the record
/// metadata and the confirmation gate. A failure of a step is reported in the request's
/// mode (a refused URL or state import with the allowlist's warnings) and ends the command; a
/// command recorded for confirmation has its ConfirmationRequired output printed and ends with
/// exit code 75.
Step<CheckedCommand> check_command(const GateRequest& request, const PolicyFlags& flags);

/// The same steps under the policies of a command checked before, nothing resolved again: the
/// `--state` preload's load runs under its browser command's.
Step<CheckedCommand> check_command(const GateRequest& request, const CheckedCommand& checked);

}  // namespace vesk
