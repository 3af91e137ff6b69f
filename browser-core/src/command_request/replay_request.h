#pragma once
// The request of a replayed command, rebuilt from its pending confirmation record rather than
// from the flags and environment of the `confirm` invocation.

#include <optional>
#include <span>
#include <string>

#include "action_policy/action_policy.h"
#include "command_request/command_request.h"
#include "confirmation_policy/confirmation_policy.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "ipc/rpc.h"

namespace vesk {

/// A fresh "command" request of the words, the init scripts as given (read for the replay by its
/// caller), and each given policy context exactly as given (the confirmation context should carry
/// the record's id as its approved id).
Result<RpcRequest> build_replay_request(
    std::span<const std::string> words, const std::optional<DomainPolicyRequestContext>& domain,
    const std::optional<ActionPolicyRequestContext>& action,
    const std::optional<ConfirmationPolicyRequestContext>& confirmation,
    std::span<const InitScript> init_scripts = {});

}  // namespace vesk
