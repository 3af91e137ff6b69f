// `launch`: starts Firefox on a managed profile, or reuses its live session. A launch with a
// start URL passes the allowlist, the action policy and the confirmation gate first (after the
// check that Firefox would not read it as an option); one without is subject to none of them.
// Its outcome is text in either output mode.

#include <utility>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "confirmations/confirmation_gate.h"
#include "domain_policy/domain_policy.h"
#include "domain_policy/domain_url.h"
#include "handlers.h"
#include "launch/firefox_launch.h"
#include "launch_command/launch_args.h"
#include "print_outcome.h"

namespace vesk::handlers {

Result<int> run_launch(const CliCommand::Launch& command, const Services& services) {
  // Every report is plain text with no ignored flags, so each refusal comes back unprinted.
  const OutputMode text_mode{};
  const auto& url = command.url;
  // A start URL that Firefox would read as an option can only fail the launch: refused before a
  // confirmation is recorded for it, or anything is looked for or written.
  if (auto ok = check_start_url(url); !ok) return fail(std::move(ok.error()));
  auto domain_policy = resolve_domain_policy_or_report(command.policy, text_mode);
  if (!domain_policy) return std::move(domain_policy.error());
  if (url) {
    if (auto ok = check_domain_policy(*domain_policy, *url); !ok) return fail(std::move(ok.error()));
  }
  auto action_policy = resolve_action_policy_or_report(command.policy, text_mode);
  if (!action_policy) return std::move(action_policy.error());
  if (url) {
    if (auto ok = check_action_policy(*action_policy, launch_policy_args(url)); !ok) {
      return fail(std::move(ok.error()));
    }
  }
  auto confirmation_policy = resolve_confirmation_policy_or_report(command.policy, text_mode);
  if (!confirmation_policy) return std::move(confirmation_policy.error());
  if (url) {
    auto gate = confirm_if_required(
        launch_confirmation_args(command.profile_name, url, command.firefox_path),
        ConfirmationContext{PendingConfirmationTarget{}, std::nullopt, *confirmation_policy,
                            *domain_policy, *action_policy, text_mode});
    if (!gate) return fail(std::move(gate.error()));
    if (gate->recorded) return kConfirmationRequiredExitCode;
  }

  auto outcome = services.provisioning.launch_profile(
      LaunchRequest{command.profile_name, url, command.firefox_path});
  if (!outcome) return fail(std::move(outcome.error()));
  std::string text = launch_outcome_text(*outcome);
  for (const PolicyWarning& warning : domain_policy->warnings) {
    text += "\nWarning [" + warning.code + "]: " + warning.message;
  }
  return print_text_outcome(text);
}

}  // namespace vesk::handlers
