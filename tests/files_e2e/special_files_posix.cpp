#include <sys/stat.h>

#include "special_files.h"

namespace vesk::testing {

std::optional<std::string> special_files_unsupported() { return std::nullopt; }

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

uint32_t permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

uint32_t set_creation_mask(uint32_t mask) { return ::umask(mask); }

std::string null_device() { return "/dev/null"; }

}  // namespace vesk::testing
