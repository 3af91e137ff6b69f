#include "state_file/read_regular.h"

#include <system_error>

#include "platform/platform.h"

namespace vesk {

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_type type = std::filesystem::status(path, ec).type();
  // A failed query is left to the read, which reports the system's own error.
  if (!ec && type != std::filesystem::file_type::regular) return fail("not a regular file");
  return platform::read_file(path);
}

}  // namespace vesk
