#include <unistd.h>

#include "platform/platform.h"

namespace vesk::platform {

Result<std::string> current_user_sid() {
  // The usual SID form of a Unix user.
  return "S-1-22-1-" + std::to_string(::getuid());
}

}  // namespace vesk::platform
