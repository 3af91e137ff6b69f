// The replays of a confirmed upload and a confirmed download.

#include "confirmed_replays.h"

namespace vesk::handlers {

Result<int> ProgramReplays::replay_confirmed_download(const PendingConfirmation&,
                                                      const PendingConfirmationTarget&,
                                                      const DomainPolicy&, const ActionPolicy&,
                                                      bool) {
  return replay_not_available("download");
}

Result<int> ProgramReplays::replay_confirmed_upload(const PendingConfirmation&,
                                                    const PendingConfirmationTarget&,
                                                    const DomainPolicy&, const ActionPolicy&,
                                                    bool) {
  return replay_not_available("upload");
}

}  // namespace vesk::handlers
