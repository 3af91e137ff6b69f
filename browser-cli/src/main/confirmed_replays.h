#pragma once
// The replays of confirmed commands that other command kinds own (downloads, state save and
// load, launch, uploads). The confirm handler picks one for each consumed record; the program's
// entry builds the replays once, and tests pass fakes.

#include <span>
#include <string>
#include <string_view>

#include "action_policy/action_policy.h"
#include "confirmations/pending_confirmation.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "session_call/provisioning.h"

namespace vesk::handlers {

/// Each replay prints its outcome and returns the exit code, or returns an error that nothing
/// printed yet.
class ConfirmedReplays {
 public:
  virtual ~ConfirmedReplays() = default;
  /// `download ...` and `wait ... --download ...` records.
  virtual Result<int> replay_confirmed_download(const PendingConfirmation& record,
                                                const PendingConfirmationTarget& target,
                                                const DomainPolicy& domain_policy,
                                                const ActionPolicy& action_policy, bool json) = 0;
  /// `state save <path>` records.
  virtual Result<int> replay_confirmed_state_save(const PendingConfirmationTarget& target,
                                                  bool json, const DomainPolicy& domain_policy,
                                                  const ActionPolicy& action_policy,
                                                  std::string_view path) = 0;
  /// `state load <path>` records.
  virtual Result<int> replay_confirmed_state_load(const PendingConfirmationTarget& target,
                                                  bool json, const DomainPolicy& domain_policy,
                                                  const ActionPolicy& action_policy,
                                                  std::string_view path) = 0;
  /// `launch ...` records.
  virtual Result<int> replay_confirmed_launch(std::span<const std::string> words,
                                              const DomainPolicy& domain_policy,
                                              const ActionPolicy& action_policy) = 0;
  /// `upload ...` records.
  virtual Result<int> replay_confirmed_upload(const PendingConfirmation& record,
                                              const PendingConfirmationTarget& target,
                                              const DomainPolicy& domain_policy,
                                              const ActionPolicy& action_policy, bool json) = 0;
};

/// The replays this program runs. Each kind's are defined beside its command (replay_launch.cpp,
/// replay_state.cpp, replay_transfers.cpp).
class ProgramReplays final : public ConfirmedReplays {
 public:
  explicit ProgramReplays(ProvisioningServices& provisioning) : provisioning_(provisioning) {}

  Result<int> replay_confirmed_download(const PendingConfirmation& record,
                                        const PendingConfirmationTarget& target,
                                        const DomainPolicy& domain_policy,
                                        const ActionPolicy& action_policy, bool json) override;
  Result<int> replay_confirmed_state_save(const PendingConfirmationTarget& target, bool json,
                                          const DomainPolicy& domain_policy,
                                          const ActionPolicy& action_policy,
                                          std::string_view path) override;
  Result<int> replay_confirmed_state_load(const PendingConfirmationTarget& target, bool json,
                                          const DomainPolicy& domain_policy,
                                          const ActionPolicy& action_policy,
                                          std::string_view path) override;
  Result<int> replay_confirmed_launch(std::span<const std::string> words,
                                      const DomainPolicy& domain_policy,
                                      const ActionPolicy& action_policy) override;
  Result<int> replay_confirmed_upload(const PendingConfirmation& record,
                                      const PendingConfirmationTarget& target,
                                      const DomainPolicy& domain_policy,
                                      const ActionPolicy& action_policy, bool json) override;

 private:
  ProvisioningServices& provisioning_;
};

}  // namespace vesk::handlers
