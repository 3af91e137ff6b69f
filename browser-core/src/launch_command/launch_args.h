#pragma once
// The argument lists of a `launch` with a start URL: what the action policy classifies, what a
// pending confirmation records, and reading a recorded one back for its replay.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "action_policy/action_policy.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "launch/launch_types.h"
#include "session_call/provisioning.h"

namespace vesk {

/// "launch", then "--url" and the URL when there is one.
std::vector<std::string> launch_policy_args(const std::optional<std::string>& url);

/// "launch", "--profile", the name, then "--url" and the URL, then "--firefox-path" and the path,
/// each pair only when given.
std::vector<std::string> launch_confirmation_args(const std::string& name,
                                                  const std::optional<std::string>& url,
                                                  const std::optional<std::string>& firefox_path);

/// The request a confirmed `launch` record stands for, judged again: the action policy on the
/// whole list, then each "--url" value by `judged_start_url`, whose text it starts at. The words
/// after the first are option and value pairs ("--url", "--profile", "--firefox-path"; a later
/// pair replaces an earlier one); the profile is "Default" unless named. Errors: the policies',
/// "invalid_args: {option} requires a value", "unsupported launch option in confirmation record:
/// {word}".
Result<LaunchRequest> confirmed_launch_request(std::span<const std::string> args,
                                               const DomainPolicy& domain_policy,
                                               const ActionPolicy& action_policy);

/// The replay of a confirmed `launch` record: `confirmed_launch_request`, the launch through
/// `services`, then the outcome's text and a newline on standard output in either output mode.
/// Returns 0, or the error of the request or the launch unprinted.
Result<int> replay_confirmed_launch(ProvisioningServices& services,
                                    std::span<const std::string> args,
                                    const DomainPolicy& domain_policy,
                                    const ActionPolicy& action_policy);

}  // namespace vesk
