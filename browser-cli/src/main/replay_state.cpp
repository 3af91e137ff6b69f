// The replays of a confirmed state save and state load.

#include "confirmed_replays.h"
#include "state_save_load/state_load.h"
#include "state_save_load/state_save.h"

namespace vesk::handlers {

// Replays a confirmed state save by handing the stored target, the output flag, the restored
// policies and the path to the free function of the same name. This object's provisioning services
// are added in front, and the exit code or error comes back unchanged.
Result<int> ProgramReplays::replay_confirmed_state_save(const PendingConfirmationTarget& target,
                                                        bool json,
                                                        const DomainPolicy& domain_policy,
                                                        const ActionPolicy& action_policy,
                                                        std::string_view path) {
  // The vesk:: qualification reaches the free function rather than this member.
  return vesk::replay_confirmed_state_save(provisioning_, target, json, domain_policy,
                                           action_policy, path);
}

// Does the same forwarding for a confirmed state load, with the same arguments in the same order
// and this object's provisioning services added first.
Result<int> ProgramReplays::replay_confirmed_state_load(const PendingConfirmationTarget& target,
                                                        bool json,
                                                        const DomainPolicy& domain_policy,
                                                        const ActionPolicy& action_policy,
                                                        std::string_view path) {
  return vesk::replay_confirmed_state_load(provisioning_, target, json, domain_policy,
                                           action_policy, path);
}

}  // namespace vesk::handlers
