#pragma once
// `download <target> <path>` and `wait --download [<path>]`: the browser saves the file into its
// staging folder, the extension names it, and the command moves it where the user asked; and the
// replay of such a command that the confirmation gate stopped.

#include <optional>
#include <span>
#include <string>

#include "action_policy/action_policy.h"
#include "confirmations/pending_confirmation.h"
#include "domain_policy/domain_policy.h"
#include "download/download_args.h"
#include "download/download_request.h"
#include "error/error.h"
#include "ipc/rpc.h"
#include "output/outcome.h"
#include "policy_flags/policy_flags.h"
#include "session_call/provisioning.h"
#include "session_target/session_target.h"

namespace vesk {

/// The command: policies, the destination checked (its folder made), the gate, the request.
/// `plain` carries the JSON switch and the ignored flags. Prints its outcome and gives the exit
/// code, or an error that nothing printed yet.
Result<int> run_download(ProvisioningServices& services, const PendingConfirmationTarget& target,
                         const OutputMode& plain, const PolicyFlags& flags,
                         const DownloadCommand& command);

/// `run_download` of the `wait --download` command.
Result<int> run_wait_download(ProvisioningServices& services,
                              const PendingConfirmationTarget& target, const OutputMode& plain,
                              const PolicyFlags& flags, const WaitDownloadArgs& args);

/// The second half of the command: prunes old staged files, sends the request (the default
/// target may launch "Default" first), finalises the staged file and prints the result with the
/// mode's warnings. Every failure is reported with them.
Result<int> perform_download(ProvisioningServices& services,
                             const PendingConfirmationTarget& target, const OutputMode& output,
                             const DomainPolicy& domain_policy,
                             std::span<const std::string> request_args, const RpcRequest& request,
                             const std::optional<std::string>& destination);

/// Replays a confirmed download with the record's words and contexts. Local errors come back
/// unprinted; an error reply is printed with its exit code.
Result<int> replay_confirmed_download(ProvisioningServices& services,
                                      const PendingConfirmation& record,
                                      const PendingConfirmationTarget& target,
                                      const DomainPolicy& domain_policy,
                                      const ActionPolicy& action_policy, bool json);

}  // namespace vesk
