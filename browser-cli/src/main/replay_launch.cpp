// The replay of a confirmed launch.

#include "confirmed_replays.h"

namespace vesk::handlers {

Result<int> ProgramReplays::replay_confirmed_launch(std::span<const std::string>,
                                                    const DomainPolicy&, const ActionPolicy&) {
  return replay_not_available("launch");
}

}  // namespace vesk::handlers
