#pragma once
// An exclusive lock on a file that every process respects (flock on POSIX, LockFileEx on
// Windows): one holder at a time, the others waiting in the system, and the system lets go of
// it when its holder ends, however it ends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "error/error.h"
#include "platform/backend_state.h"

namespace vesk::platform {

struct FileLockState;  // backend-specific: the open lock file; ending it releases the lock
using FileLockStatePtr = StatePtr<FileLockState>;

/// A lock held on a file; released when destroyed.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(FileLockStatePtr state) : state_(std::move(state)) {}

 private:
  FileLockStatePtr state_;
};

/// Opens `path` (creating it, private as `write_file` makes files, when missing) and locks it
/// exclusively. While another holder has it, waits blocked in the system (never polling) for at
/// most `timeout_ms`, calling `on_wait` once as the wait begins; nullopt when that time passed
/// first. Errors: the OS error of opening or locking the file.
Result<std::optional<FileLock>> lock_file_exclusive(const std::filesystem::path& path,
                                                    uint64_t timeout_ms,
                                                    const std::function<void()>& on_wait = {});

/// `lock_file_exclusive` that does not wait: nullopt while another holder has the lock.
Result<std::optional<FileLock>> try_lock_file_exclusive(const std::filesystem::path& path);

namespace detail {
// The backend's part.
Result<FileLockStatePtr> open_lock_file(const std::filesystem::path& path);
/// Takes the lock if it is free: false when another holder has it.
Result<bool> try_lock_file(FileLockState& state);
/// Takes the lock, waiting as long as another holder has it.
Result<void> wait_lock_file(FileLockState& state);
}  // namespace detail

}  // namespace vesk::platform
