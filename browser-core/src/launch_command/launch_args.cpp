/*
 * Builds the word lists of a `launch` that the action policy classifies and that a confirmation
 * records, and turns a recorded list back into a LaunchRequest for its replay. The replay runs
 * `confirmed_launch_request` first. That step checks the action policy on the whole list and the
 * domain policy on each URL. Then `services.launch_profile` launches, and the outcome's text is
 * printed. The confirmation list puts the profile first, but the reader takes its three option
 * pairs in any order.
 */
#include "launch_command/launch_args.h"

#include "domain_policy/domain_url.h"
#include "launch/firefox_launch.h"
#include "output/print.h"
#include "profiles/profile_name.h"

namespace vesk {

std::vector<std::string> launch_policy_args(const std::optional<std::string>& url) {
  std::vector<std::string> args = {"launch"};
  if (url) args.insert(args.end(), {"--url", *url});
  return args;
}

std::vector<std::string> launch_confirmation_args(const std::string& name,
                                                  const std::optional<std::string>& url,
                                                  const std::optional<std::string>& firefox_path) {
  // The profile pair always comes first, so a recorded list never lacks a profile name even though
  // the reader would fall back to the default one.
  std::vector<std::string> args = {"launch", "--profile", name};
  if (url) args.insert(args.end(), {"--url", *url});
  if (firefox_path) args.insert(args.end(), {"--firefox-path", *firefox_path});
  return args;
}

Result<LaunchRequest> confirmed_launch_request(std::span<const std::string> args,
                                               const DomainPolicy& domain_policy,
                                               const ActionPolicy& action_policy) {
  // The policy sees the list before any option is read, so a list the policy refuses fails with
  // the policy's error even when its options are malformed.
  if (auto ok = check_action_policy(action_policy, args); !ok) return fail(std::move(ok.error()));
  LaunchRequest request{std::string(kDefaultProfileName), std::nullopt, std::nullopt};
  // Words after "launch" are read in pairs, with the option checked before its value. So
  // {"launch", "--profile", "a", "--foo"} fails at i = 3 as an unsupported option, not as a
  // missing value.
  for (size_t i = 1; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option != "--url" && option != "--profile" && option != "--firefox-path") {
      return fail("unsupported launch option in confirmation record: " + option);
    }
    if (i + 1 >= args.size()) return fail("invalid_args: " + option + " requires a value");
    const std::string& value = args[i + 1];
    if (option == "--url") {
      // A recorded URL is judged again under the current domain policy, and the judged text, not
      // the recorded one, goes into the request.
      auto url = judged_start_url(domain_policy, value);
      if (!url) return fail(std::move(url.error()));
      request.url = std::move(*url);
    } else if (option == "--profile") {
      // A repeated option overwrites: "--profile a --profile b" gives "b".
      request.profileName = value;
    } else {
      request.firefoxPath = value;
    }
  }
  return request;
}

Result<int> replay_confirmed_launch(ProvisioningServices& services,
                                    std::span<const std::string> args,
                                    const DomainPolicy& domain_policy,
                                    const ActionPolicy& action_policy) {
  auto request = confirmed_launch_request(args, domain_policy, action_policy);
  if (!request) return fail(std::move(request.error()));
  auto outcome = services.launch_profile(*request);
  if (!outcome) return fail(std::move(outcome.error()));
  (void)print_stdout(launch_outcome_text(*outcome) + "\n");
  return 0;
}

}  // namespace vesk
