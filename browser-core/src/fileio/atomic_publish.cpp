#include "fileio/atomic_publish.h"

#include <utility>

#include "fileio/fs_context.h"
#include "platform/platform.h"

namespace vesk {

std::filesystem::path publication_temp_path(const std::filesystem::path& final_path) {
  std::filesystem::path temp = final_path;
  temp += ".tmp";
  return temp;
}

Result<void> write_publication_temp(const std::filesystem::path& final_path,
                                    std::string_view bytes) {
  const std::filesystem::path temp = publication_temp_path(final_path);
  return add_write_context(platform::write_file(temp, bytes), temp);
}

Result<void> publish_publication_temp(const std::filesystem::path& final_path) {
  return publish_error_context(
      platform::rename_replace(publication_temp_path(final_path), final_path), final_path);
}

Result<void> publish_file_atomically(const std::filesystem::path& final_path,
                                     std::string_view bytes) {
  if (auto wrote = write_publication_temp(final_path, bytes); !wrote) return wrote;
  return publish_publication_temp(final_path);
}

}  // namespace vesk
