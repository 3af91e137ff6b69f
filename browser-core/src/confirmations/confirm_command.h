#pragma once
// `confirm <id>` and `deny <id>`: settle a command that the confirmation gate stopped. Both
// consume the pending record first; `confirm` then judges the recorded words again under the
// policies recorded with them and replays them, asking for no second confirmation.

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "action_policy/action_policy.h"
#include "confirmations/pending_confirmation.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"

namespace vesk {

/// The replays that other command kinds own. The base class is what runs until those commands
/// are built in: each of its replays fails with a plain error saying it is not available.
class ConfirmedReplays {
 public:
  virtual ~ConfirmedReplays() = default;
  /// `download ...` and `wait ... --download ...` records.
  virtual Result<int> replay_confirmed_download(const PendingConfirmation& record,
                                                 const PendingConfirmationTarget& target,
                                                 const DomainPolicy& domain_policy,
                                                 const ActionPolicy& action_policy, bool json);
  /// `state save <path>` records.
  virtual Result<int> replay_confirmed_state_save(const PendingConfirmationTarget& target,
                                                   bool json, const DomainPolicy& domain_policy,
                                                   const ActionPolicy& action_policy,
                                                   std::string_view path);
  /// `state load <path>` records.
  virtual Result<int> replay_confirmed_state_load(const PendingConfirmationTarget& target,
                                                   bool json, const DomainPolicy& domain_policy,
                                                   const ActionPolicy& action_policy,
                                                   std::string_view path);
  /// `launch ...` records.
  virtual Result<int> replay_confirmed_launch(std::span<const std::string> words,
                                               const DomainPolicy& domain_policy,
                                               const ActionPolicy& action_policy);
  /// `upload ...` records.
  virtual Result<int> replay_confirmed_upload(const PendingConfirmation& record,
                                               const PendingConfirmationTarget& target,
                                               const DomainPolicy& domain_policy,
                                               const ActionPolicy& action_policy, bool json);
};

/// The replays in use (the base class until others are installed).
ConfirmedReplays& confirmed_replays();
/// Installs `replays` (not owned; must outlive its use); nullptr restores the base class.
void set_confirmed_replays(ConfirmedReplays* replays);

/// The deny result: {"category", "confirmationId", "denied": true, "text"}.
nlohmann::json deny_result(const PendingConfirmation& record);

/// `confirm <id>`: prunes, consumes the record (its errors reported: in JSON mode as the envelope
/// with their exit code), restores protected passwords, rebuilds the recorded domain allowlist
/// and action policy, judges the words again and replays them. Every error after the record was
/// consumed is returned unprinted; an extension error reply is printed with its exit code.
Result<int> run_confirm_command(std::string_view id, bool json);

/// `deny <id>`: prunes, consumes the record (errors reported as for confirm) and prints the deny
/// result.
Result<int> run_deny_command(std::string_view id, bool json);

}  // namespace vesk
