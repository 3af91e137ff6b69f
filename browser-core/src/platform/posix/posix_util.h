#pragma once
// Internal helpers of the POSIX stand-in.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk::platform::detail {

/// The Windows error number that stands for an errno value (0x20000000 | errno when none does).
uint32_t win_code_from_errno(int err);
/// os_error of an errno value.
Error errno_error(int err);

/// write_file, creating a missing file with `mode` (before the umask); an existing file keeps its
/// mode.
Result<void> write_file_mode(const std::filesystem::path& path, std::string_view bytes, mode_t mode);
/// create_dirs, each folder it creates getting `mode` (before the umask).
Result<void> create_dirs_mode(const std::filesystem::path& path, mode_t mode);

/// Owns a file descriptor and closes it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace vesk::platform::detail
