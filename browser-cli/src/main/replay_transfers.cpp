// The replays of a confirmed upload and a confirmed download.

#include "confirmed_replays.h"
#include "download/download_run.h"
#include "upload/upload_command.h"

namespace vesk::handlers {

// Forwards the confirmed download's pending record and target, the restored policies and the
// output flag to the free function, adding this object's provisioning services. The exit code or
// error passes through unchanged.
Result<int> ProgramReplays::replay_confirmed_download(const PendingConfirmation& record,
                                                      const PendingConfirmationTarget& target,
                                                      const DomainPolicy& domain_policy,
                                                      const ActionPolicy& action_policy,
                                                      bool json) {
  return vesk::replay_confirmed_download(provisioning_, record, target, domain_policy,
                                         action_policy, json);
}

// Does the same forwarding for a confirmed upload. The vesk:: qualification selects the free
// function rather than recursing into this member.
Result<int> ProgramReplays::replay_confirmed_upload(const PendingConfirmation& record,
                                                    const PendingConfirmationTarget& target,
                                                    const DomainPolicy& domain_policy,
                                                    const ActionPolicy& action_policy, bool json) {
  return vesk::replay_confirmed_upload(provisioning_, record, target, domain_policy, action_policy,
                                       json);
}

}  // namespace vesk::handlers
