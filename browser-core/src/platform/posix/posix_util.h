#pragma once
// Internal helpers of the POSIX stand-in.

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

/// open(2) of `path` with `flags` (O_CREAT implied), giving the descriptor: a file this call
/// creates is made 0600 whatever the umask, an existing one keeps its mode. A link at `path` is
/// refused (kCantResolveName), never followed; anything else that is no regular file (a FIFO, a
/// device) is refused without waiting (kCantAccessFile, a folder kAccessDenied), as `read_file`
/// refuses it.
Result<int> open_creating_private(const std::filesystem::path& path, int flags);

/// read(2) of up to `size` bytes, tried again when a signal interrupts it: the bytes read (0 at
/// the end), or the errno error.
Result<size_t> read_retrying(int fd, char* buf, size_t size);

/// write(2) of all `bytes`, tried again when a signal interrupts it and, on a non-blocking
/// descriptor that is full, once it can take more.
Result<void> write_all(int fd, std::string_view bytes);

/// Copies what is left to read of `src` to `dst`: the number of bytes copied.
Result<uint64_t> copy_fd(int src, int dst);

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
