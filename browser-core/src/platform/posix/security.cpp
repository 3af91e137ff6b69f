#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {

Result<std::string> current_user_sid() {
  // The usual SID form of a Unix user.
  return "S-1-22-1-" + std::to_string(::getuid());
}

Result<void> restrict_folder_to_user(const std::filesystem::path& dir, std::string_view) {
  // The folder's owner is the user; nobody else gets in.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(detail::errno_error(errno));
  return {};
}

}  // namespace vesk::platform
