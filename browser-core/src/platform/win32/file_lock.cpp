/*
 * Win32 file lock: open_lock_file opens or creates the file and keeps its handle in a
 * FileLockState. try_lock_file and wait_lock_file take an exclusive lock over the whole file, and
 * the deleter unlocks and closes the handle.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/platform.h"

namespace vesk::platform {

struct FileLockState {
  HANDLE file = INVALID_HANDLE_VALUE;
};

namespace {

// The whole file, however long it grows.
BOOL lock_whole_file(HANDLE file, DWORD flags) {
  OVERLAPPED at{};
  // Offset 0 with length MAXDWORD:MAXDWORD reaches every byte offset, including bytes written
  // later.
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &at);
}

}  // namespace

void FileLockStateDeleter::operator()(FileLockState* state) const {
  if (state && state->file != INVALID_HANDLE_VALUE) {
    // Unlocked at once, rather than whenever the system gets to it after the close.
    OVERLAPPED at{};
    UnlockFileEx(state->file, 0, MAXDWORD, MAXDWORD, &at);
    CloseHandle(state->file);
  }
  // The state is freed even when it holds no handle.
  delete state;
}

namespace detail {

Result<FileLockStatePtr> open_lock_file(const std::filesystem::path& path) {
  // Every sharing mode is allowed, so other processes can open the file; only the byte-range lock
  // keeps them out.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_os_error());
  FileLockStatePtr state(new FileLockState);
  state->file = file;
  return state;
}

Result<bool> try_lock_file(FileLockState& state) {
  if (lock_whole_file(state.file, LOCKFILE_FAIL_IMMEDIATELY)) return true;
  // Another holder of the lock is a plain false, not an error.
  if (GetLastError() == ERROR_LOCK_VIOLATION) return false;
  return fail(last_os_error());
}

Result<void> wait_lock_file(FileLockState& state) {
  // Without LOCKFILE_FAIL_IMMEDIATELY the call blocks until the lock is granted.
  if (!lock_whole_file(state.file, 0)) return fail(last_os_error());
  return {};
}

}  // namespace detail
}  // namespace vesk::platform
