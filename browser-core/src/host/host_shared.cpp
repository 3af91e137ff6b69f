/*
 * Copies the session record while holding its lock.
 */
#include "host/host_shared.h"

namespace vesk {

SessionInfo session_snapshot(HostShared& shared) {
  std::lock_guard guard(shared.session_record->lock);
  return shared.session_record->info;
}

}  // namespace vesk
