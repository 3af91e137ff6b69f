#include "fileio/atomic_publish.h"

#include <utility>

#include "fileio/fs_context.h"
#include "platform/platform.h"

namespace vesk {

Result<void> publish_file_atomically(const std::filesystem::path& final_path,
                                     std::string_view bytes) {
  std::filesystem::path temp;
  // A random name that is taken is given up for another, as replace_file does.
  for (int attempt = 1;; ++attempt) {
    temp = platform::scratch_sibling_path(final_path);
    auto made = platform::write_new_owner_only_file(temp, bytes);
    if (made) break;
    if (made.error().os_code() != platform::kAlreadyExists || attempt == 4) {
      return add_write_context(std::move(made), temp);
    }
  }
  auto moved = platform::rename_replace(temp, final_path);
  if (!moved) (void)platform::remove_file(temp);
  return publish_error_context(std::move(moved), final_path);
}

}  // namespace vesk
