// The replays of a confirmed state save and state load.

#include "confirmed_replays.h"

namespace vesk::handlers {

Result<int> ProgramReplays::replay_confirmed_state_save(const PendingConfirmationTarget&, bool,
                                                        const DomainPolicy&, const ActionPolicy&,
                                                        std::string_view) {
  return replay_not_available("state save");
}

Result<int> ProgramReplays::replay_confirmed_state_load(const PendingConfirmationTarget&, bool,
                                                        const DomainPolicy&, const ActionPolicy&,
                                                        std::string_view) {
  return replay_not_available("state load");
}

}  // namespace vesk::handlers
