#pragma once
// POSIX tests only: a limit on the size of the files this process writes, so that a write past
// it fails part way (EFBIG) the way it does on a full disk.

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace vesk::testing {

/// Sets the limit for its lifetime, with SIGXFSZ ignored so that the write fails rather than the
/// process being ended; both come back as they were.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action_);
    ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
    struct rlimit limit = saved_limit_;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    ::sigaction(SIGXFSZ, &saved_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  /// False when the limit could not be set.
  bool set() const { return set_; }

 private:
  struct sigaction saved_action_ {};
  struct rlimit saved_limit_ {};
  bool set_ = false;
};

}  // namespace vesk::testing
