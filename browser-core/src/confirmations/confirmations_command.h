#pragma once
// `confirm <id>` and `deny <id>`: settle a command that the confirmation gate stopped. Both
// consume the pending record first; `confirm` then judges the recorded words again under the
// policies recorded with them and replays them, asking for no second confirmation. A record's
// kind (`replay_kind`) names the replay it takes; the confirm handler calls that kind's replay,
// and the replay of a plain browser command is here.

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "action_policy/action_policy.h"
#include "confirmations/pending_confirmation.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "output/outcome.h"
#include "session_call/provisioning.h"

namespace vesk {

/// A consumed record made ready for its replay: its passwords restored, and the domain allowlist
/// and action policy that were recorded with it rebuilt.
struct ConfirmedCommand {
  PendingConfirmation record;
  DomainPolicy domain_policy;
  ActionPolicy action_policy;
};

/// The command kinds that own the replay of their confirmed records; any other command is replayed
/// as a plain browser command.
enum class ReplayKind { Download, StateSave, StateLoad, Launch, Upload, BrowserCommand };

/// The kind of a record by its recorded words, compared byte for byte: "download", or "wait" with
/// a "--download" word; "state" then "save" or "load" (with or without the path after them);
/// "launch"; "upload". Anything else, no words included, is a plain browser command.
ReplayKind replay_kind(const PendingConfirmation& record);

/// The deny result: {"category", "confirmationId", "denied": true, "text"}.
nlohmann::json deny_result(const PendingConfirmation& record);

/// Prunes the pending confirmations and consumes the record of `id`, at one clock reading. Its
/// errors are reported (in JSON mode as the envelope, with their exit code) and end the command.
Step<PendingConfirmation> take_pending_confirmation(std::string_view id, bool json);

/// Restores the record's protected passwords, rebuilds its domain allowlist and action policy,
/// and judges its words again under them: each sub-command by the action policy, a batch line
/// as it must read while a policy is active (a held line was held under one), then the
/// navigation URLs and inline state imports by the allowlist. Errors are returned unprinted.
Result<ConfirmedCommand> prepare_confirmed_command(PendingConfirmation record);

/// The replay of a confirmed browser command that no other command kind owns: rebuilds its
/// request from the record, sends it to the recorded target (the default target may launch
/// "Default" and is then called again), and prints the result. Local errors are returned
/// unprinted; an extension error reply is printed with its exit code.
Result<int> replay_confirmed_browser_command(ProvisioningServices& services,
                                             const ConfirmedCommand& command, bool json);

/// `deny <id>`: takes the record (`take_pending_confirmation`) and prints the deny result.
Result<int> run_deny_command(std::string_view id, bool json);

}  // namespace vesk
