// `launch`: starts Firefox on a managed profile, or reuses its live session. A launch with a
// start URL passes the allowlist, the action policy and the confirmation gate first (after the
// check that Firefox would not read it as an option); one without is subject to none of them.
// Its outcome is text in either output mode.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_gate/command_gate.h"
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
  // Without a start URL the policies are only resolved: nothing is judged or recorded.
  std::vector<std::string> judged;
  std::vector<std::string> recorded;
  if (url) {
    judged = launch_policy_args(url);
    recorded = launch_confirmation_args(command.profile_name, url, command.firefox_path);
  }
  auto checked = check_command({.words = judged,
                                .recorded_words = recorded,
                                .mode = text_mode,
                                .navigation_url = [&] { return url; }},
                               command.policy);
  if (!checked) return std::move(checked.error());

  std::optional<std::string> start_url;
  if (url) {
    auto page = judged_start_url(checked->domain_policy, *url);
    if (!page) return fail(std::move(page.error()));
    start_url = std::move(*page);
  }
  auto outcome = services.provisioning.launch_profile(
      LaunchRequest{command.profile_name, std::move(start_url), command.firefox_path});
  if (!outcome) return fail(std::move(outcome.error()));
  std::string text = launch_outcome_text(*outcome);
  for (const PolicyWarning& warning : checked->domain_policy.warnings) {
    text += "\nWarning [" + warning.code + "]: " + warning.message;
  }
  return print_text_outcome(text);
}

}  // namespace vesk::handlers
