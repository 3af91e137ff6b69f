/*
 * Turns errno values into Windows-style numeric codes and into Error objects whose text ends in
 * "(os error N)". Known errnos map to fixed codes; any other keeps its errno behind the 0x20000000
 * bit, which tells errno_error and os_error to take the text from strerror rather than the table.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error_text.h"
#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {
namespace detail {

namespace {
constexpr uint32_t kErrnoBit = 0x20000000;
}

uint32_t win_code_from_errno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kAccessDenied;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EMFILE:
    case ENFILE: return 4;
    case EXDEV: return 17;
    case EROFS: return 19;
    case EBUSY:
    case ETXTBSY: return kSharingViolation;
    case EEXIST: return kAlreadyExists;
    case EINVAL:
    case ESRCH: return 87;
    case ECONNRESET: return kBrokenPipe;
    case EPIPE: return kNoData;
    case ENOSPC: return 112;
    case EFBIG: return kFileTooLarge;
    case ENOTEMPTY: return kDirNotEmpty;
    case ENAMETOOLONG: return 206;
    case ETIMEDOUT: return 1460;
    case ELOOP: return 1921;
    // An errno of 5, absent from the switch, becomes 0x20000005, printed as 536870917.
    default: return kErrnoBit | static_cast<uint32_t>(err);
  }
}

Error errno_error(int err) {
  uint32_t code = win_code_from_errno(err);
  if (code & kErrnoBit) {
    return Error(std::string(std::strerror(err)) + " (os error " + std::to_string(code) + ")", code);
  }
  return os_error(code);
}

}  // namespace detail

Error os_error(uint32_t code) {
  std::string text;
  // The table is asked first, so a code it knows keeps the table text even if it carries the errno
  // bit.
  if (const char* known = detail::known_os_error_text(code)) {
    text = known;
  } else if (code & 0x20000000) {
    text = std::strerror(static_cast<int>(code & ~0x20000000u));
  } else {
    text = "Unknown error";
  }
  return Error(text + " (os error " + std::to_string(code) + ")", code);
}

Error last_os_error() { return detail::errno_error(errno); }

}  // namespace vesk::platform
