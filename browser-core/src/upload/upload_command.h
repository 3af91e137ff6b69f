#pragma once
// `upload <target> <file>...`: small local files assigned to a file input of the active page, and
// the replay of an upload that the confirmation gate stopped.

#include <span>
#include <string>

#include "action_policy/action_policy.h"
#include "confirmations/pending_confirmation.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "ipc/pipe_client.h"
#include "output/outcome.h"
#include "policy_flags/policy_flags.h"
#include "session_call/provisioning.h"
#include "session_target/session_target.h"
#include "upload/upload_args.h"

namespace vesk {

/// The command: policies, the session (chosen before any confirmation and never launched), the
/// gate (which records the files' identities when it stops the command), the files read afresh,
/// the request. `plain` carries the JSON switch and the ignored flags. Prints its outcome and
/// gives the exit code, or an error that nothing printed yet.
Result<int> run_upload(ProvisioningServices& services, const PendingConfirmationTarget& target,
                       const OutputMode& plain, const PolicyFlags& flags, const UploadArgs& args);

/// Sends the request to the session and prints the result with the mode's warnings. A failed
/// call is reported; an error reply is printed with its exit code.
Result<int> send_upload_request(const std::string& session_id, const OutputMode& output,
                                const PipeLineWriter& request);

/// The target and file paths of a recorded upload's words.
Result<UploadArgs> upload_args_from_record(std::span<const std::string> args);

/// Replays a confirmed upload after reading its files again and checking that they are the ones
/// recorded; nothing is sent otherwise. Local errors before the request come back unprinted.
Result<int> replay_confirmed_upload(ProvisioningServices& services,
                                    const PendingConfirmation& record,
                                    const PendingConfirmationTarget& target,
                                    const DomainPolicy& domain_policy,
                                    const ActionPolicy& action_policy, bool json);

}  // namespace vesk
