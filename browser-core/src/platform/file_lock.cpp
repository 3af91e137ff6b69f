#include "platform/file_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesk::platform {

namespace {

// What the waiting helper thread and the caller share. The caller may stop waiting before the
// helper got the lock; the helper then lets go of it as soon as it has it.
struct LockWait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  Result<void> result;
  FileLockStatePtr state;
};

// Longer waits are waited without a deadline (a steady clock deadline that far out overflows).
constexpr uint64_t kLongestTimedWaitMs = 365ull * 24 * 3600 * 1000;

}  // namespace

Result<std::optional<FileLock>> try_lock_file_exclusive(const std::filesystem::path& path) {
  auto opened = detail::open_lock_file(path);
  if (!opened) return fail(std::move(opened.error()));
  FileLockStatePtr state = std::move(*opened);
  auto free_now = detail::try_lock_file(*state);
  if (!free_now) return fail(std::move(free_now.error()));
  if (!*free_now) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::move(state)));
}

Result<std::optional<FileLock>> lock_file_exclusive(const std::filesystem::path& path,
                                                    uint64_t timeout_ms,
                                                    const std::function<void()>& on_wait) {
  auto opened = detail::open_lock_file(path);
  if (!opened) return fail(std::move(opened.error()));
  FileLockStatePtr state = std::move(*opened);
  auto free_now = detail::try_lock_file(*state);
  if (!free_now) return fail(std::move(free_now.error()));
  if (*free_now) return std::optional<FileLock>(FileLock(std::move(state)));
  if (on_wait) on_wait();

  // Neither flock nor a synchronous LockFileEx waits with a time-out, so a helper thread waits
  // in the system while this one waits for the helper with the deadline.
  auto wait = std::make_shared<LockWait>();
  FileLockState* raw = state.get();
  wait->state = std::move(state);
  std::thread([wait, raw] {
    Result<void> got = detail::wait_lock_file(*raw);
    std::lock_guard guard(wait->mu);
    wait->result = std::move(got);
    wait->done = true;
    if (wait->abandoned) wait->state.reset();
    wait->cv.notify_all();
  }).detach();

  std::unique_lock guard(wait->mu);
  const auto finished = [&] { return wait->done; };
  if (timeout_ms > kLongestTimedWaitMs) {
    wait->cv.wait(guard, finished);
  } else if (!wait->cv.wait_for(guard, std::chrono::milliseconds(timeout_ms), finished)) {
    wait->abandoned = true;
    return std::optional<FileLock>();
  }
  if (!wait->result) return fail(std::move(wait->result.error()));
  return std::optional<FileLock>(FileLock(std::move(wait->state)));
}

}  // namespace vesk::platform
