/*
 * Builds the error a replay of a confirmed command returns when this build lacks it.
 */
#include "confirmed_replays.h"

#include <string>

namespace vesk::handlers {

std::unexpected<Error> replay_not_available(std::string_view what) {
  return fail("replaying a confirmed " + std::string(what) + " is not available in this build yet");
}

}  // namespace vesk::handlers
