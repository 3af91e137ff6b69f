// The refusal of a handler whose command is not in this build yet: one plain error, so that
// nothing pretends to work.

#include <string>

#include "handlers.h"

namespace vesk::handlers {

std::unexpected<Error> not_in_this_build(std::string_view command) {
  return fail("`" + std::string(command) + "` is not available in this build yet");
}

}  // namespace vesk::handlers
