#include "fileio/atomic_publish.h"

#include <utility>

#include "platform/platform.h"

namespace vesk {

std::filesystem::path publication_temp_path(const std::filesystem::path& final_path) {
  std::filesystem::path temp = final_path;
  temp += ".tmp";
  return temp;
}

Result<void> publish_file_atomically(const std::filesystem::path& final_path,
                                     std::string_view bytes) {
  const std::filesystem::path temp = publication_temp_path(final_path);
  if (auto wrote = platform::write_file(temp, bytes); !wrote) {
    return fail(std::move(wrote.error()).context("failed to write " + platform::path_to_utf8(temp)));
  }
  if (auto moved = platform::rename_replace(temp, final_path); !moved) {
    return fail(
        std::move(moved.error()).context("failed to publish " + platform::path_to_utf8(final_path)));
  }
  return {};
}

}  // namespace vesk
