// The replay of a confirmed launch: the recorded options judged again under the restored
// policies, then the launch, whose outcome is text in either output mode.

#include <utility>

#include "confirmed_replays.h"
#include "launch/firefox_launch.h"
#include "launch_command/launch_args.h"
#include "print_outcome.h"

namespace vesk::handlers {

Result<int> ProgramReplays::replay_confirmed_launch(std::span<const std::string> words,
                                                    const DomainPolicy& domain_policy,
                                                    const ActionPolicy& action_policy) {
  auto request = confirmed_launch_request(words, domain_policy, action_policy);
  if (!request) return fail(std::move(request.error()));
  auto outcome = provisioning_.launch_profile(*request);
  if (!outcome) return fail(std::move(outcome.error()));
  return print_text_outcome(launch_outcome_text(*outcome));
}

}  // namespace vesk::handlers
