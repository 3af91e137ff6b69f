/*
 * Wraps Windows named pipes on synchronous handles for both ends. A client uses open_pipe, which
 * also checks that the server runs as the current user. A server builds a PipeSecurity from SDDL
 * text, then creates an instance, connects a client, and later disconnects it. Writes and flushes
 * may take a timeout, enforced by a process-wide watchdog thread that cancels the blocked call.
 * Names given to retire_pipe_name are refused by every later create_pipe_instance in the process.
 */
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/backend_state_delete.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/win32/security_util.h"
#include "platform/win32/wide.h"

namespace vesk::platform {

// Owns the pipe handle; native() reads it, and the handle closes when the state is deleted.
struct PipeState {
  detail::OwnedHandle handle;
};

// The descriptor comes from ConvertStringSecurityDescriptorToSecurityDescriptorW, which allocates
// it with LocalAlloc, so LocalFree releases it; it stays null when conversion fails.
struct PipeSecurityState {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~PipeSecurityState() {
    if (descriptor) LocalFree(descriptor);
  }
};

// Instantiated here, where both state types are complete.
template struct StateDeleter<PipeState>;
template struct StateDeleter<PipeSecurityState>;

namespace {

// 1 MiB (1,048,576 bytes) serves as both the in and out buffer size of each instance and as the
// per-call write cap when a timeout is given.
constexpr DWORD kPipeBufferSize = 1 << 20;

// An empty handle yields INVALID_HANDLE_VALUE, so the OS call fails with its own error instead of
// dereferencing null.
HANDLE native(const PipeHandle& pipe) {
  return pipe.state() ? pipe.state()->handle.get() : INVALID_HANDLE_VALUE;
}

// The opened object must be a pipe served by a process of the current user; otherwise a
// look-alike could collect the request.
Result<void> check_server(HANDLE h) {
  // A plain file opened by the same name fails here, as the not-a-pipe test expects.
  if (GetFileType(h) != FILE_TYPE_PIPE) {
    return fail(os_error(kAccessDenied).context("the opened object is not a pipe"));
  }
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(h, &pid)) {
    return fail(detail::last_error_with("GetNamedPipeServerProcessId failed"));
  }
  // Limited query rights are enough to open the token.
  detail::OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return fail(detail::last_error_with("OpenProcess of the pipe server failed"));
  HANDLE token_raw = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token_raw)) {
    return fail(detail::last_error_with("OpenProcessToken of the pipe server failed"));
  }
  detail::OwnedHandle token(token_raw);
  auto server_sid = detail::token_user_sid(token.get());
  if (!server_sid) return fail(std::move(server_sid.error()));
  auto own_sid = current_user_sid();
  if (!own_sid) return fail(std::move(own_sid.error()));
  if (*server_sid != *own_sid) {
    return fail(os_error(kAccessDenied).context("the pipe server does not run as the current user"));
  }
  return {};
}

// Bounds a blocking call on a synchronous handle: one watchdog thread for the process, started
// on first use, cancels the calling thread's I/O (CancelSynchronousIo) once its time is up, and
// again every 100 ms until the call has come back, in case the cancel came before the call.
class IoWatchdog {
 public:
  static IoWatchdog& instance() {
    static IoWatchdog* dog = new IoWatchdog;  // never destroyed: the thread outlives main
    return *dog;
  }

  /// Watches the calling thread until `deadline_ms` (monotonic); returns the ticket to disarm.
  uint64_t arm(uint64_t deadline_ms) {
    std::lock_guard guard(mutex_);
    // The thread is started under the lock, so at most one is ever started.
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    // Tickets start at 1 and only grow, so a disarmed ticket is never reused.
    const uint64_t ticket = next_ticket_++;
    entries_[ticket] = Entry{current_thread(), deadline_ms, false};
    // Only an earlier deadline needs a wake. For example, if the thread sleeps until 5000 and a
    // call arms 3000, wake_at_ becomes 3000 and the thread recomputes its wait.
    if (deadline_ms < wake_at_) {
      wake_at_ = deadline_ms;
      wake_.notify_one();
    }
    return ticket;
  }

  /// Stops watching; true when the call was cancelled.
  bool disarm(uint64_t ticket) {
    std::lock_guard guard(mutex_);
    // An unknown or already removed ticket gives false; fired means at least one cancel was
    // issued.
    auto node = entries_.extract(ticket);
    return !node.empty() && node.mapped().fired;
  }

 private:
  struct Entry {
    HANDLE thread;
    uint64_t deadline;
    bool fired;
  };

  // A handle of the calling thread that CancelSynchronousIo accepts, kept for its lifetime.
  static HANDLE current_thread() {
    // CancelSynchronousIo needs THREAD_TERMINATE access. The handle is opened once per thread and
    // closed when that thread ends.
    thread_local detail::OwnedHandle self(OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId()));
    return self.get();
  }

  // Runs for the life of the process under the mutex, which wait releases so arm and disarm can
  // proceed. An expired entry is cancelled and pushed 100 ms ahead. For example, a deadline of
  // 1500 fires at 1500, moves to 1600, and fires again at 1600 if the entry is still armed.
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const uint64_t now = monotonic_ms();
      uint64_t next = UINT64_MAX;
      for (auto& [ticket, entry] : entries_) {
        if (entry.deadline <= now) {
          CancelSynchronousIo(entry.thread);
          entry.fired = true;
          entry.deadline = now + 100;
        }
        next = std::min(next, entry.deadline);
      }
      wake_at_ = next;
      // With nothing watched, the thread sleeps until arm notifies it.
      if (next == UINT64_MAX) {
        wake_.wait(lock);
      } else {
        // next is always above now here, because expired entries were just moved to now + 100, so
        // the subtraction cannot wrap.
        wake_.wait_for(lock, std::chrono::milliseconds(next - now));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint64_t, Entry> entries_;
  uint64_t next_ticket_ = 1;
  // UINT64_MAX means the thread sleeps with no deadline.
  uint64_t wake_at_ = UINT64_MAX;
  bool started_ = false;
};

// Runs a blocking call, cancelled after `timeout_ms` when one is given; a cancelled call fails
// with kPipeTimeout.
template <class Call>
Result<void> bounded(std::optional<uint64_t> timeout_ms, Call call) {
  // With no timeout there is no watchdog; the error is read straight after the call.
  if (!timeout_ms) return call() ? Result<void>() : fail(last_os_error());
  IoWatchdog& dog = IoWatchdog::instance();
  const uint64_t ticket = dog.arm(monotonic_ms() + *timeout_ms);
  const bool ok = call();
  // The error is captured before disarm, so the locking and map work cannot overwrite it.
  const DWORD err = GetLastError();
  // A timeout is reported only when the watchdog fired and the call came back aborted. A call that
  // succeeded despite a late cancel keeps its success.
  if (dog.disarm(ticket) && !ok && err == ERROR_OPERATION_ABORTED) return fail(os_error(kPipeTimeout));
  return ok ? Result<void>() : fail(os_error(err));
}

// Names retired by retire_pipe_name.
struct Retired {
  std::mutex mutex;
  std::set<std::wstring> names;
};
Retired& retired() {
  // Allocated once and never freed.
  static Retired* all = new Retired;
  return *all;
}

}  // namespace

std::expected<PipeHandle, PipeOpenError> open_pipe(std::string_view pipe_name) {
  std::wstring name = detail::to_wide(pipe_name);
  // Identification level only: the server may learn who we are but cannot act as us.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(PipeOpenError{false, last_os_error()});
  if (h == nullptr) return std::unexpected(PipeOpenError{true, last_os_error()});
  // The state takes the handle before the check, so a refused handle is closed when the state goes
  // out of scope.
  auto state = std::make_unique<PipeState>();
  state->handle.reset(h);
  if (auto ok = check_server(h); !ok) return std::unexpected(PipeOpenError{false, std::move(ok.error())});
  return PipeHandle(std::move(state));
}

Result<std::vector<std::string>> list_pipes(std::string_view prefix) {
  WIN32_FIND_DATAW found;
  // Enumerates the pipe namespace; every name matches an empty prefix.
  HANDLE find = FindFirstFileW(L"\\\\.\\pipe\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return fail(last_os_error());
  std::vector<std::string> names;
  do {
    auto leaf = detail::from_wide_strict(found.cFileName);
    // Names that fail strict conversion are skipped. Matches are returned as full pipe paths.
    if (leaf && leaf->starts_with(prefix)) names.push_back("\\\\.\\pipe\\" + *leaf);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

Result<PipePeek> peek_pipe(const PipeHandle& pipe, std::span<char> buf) {
  DWORD copied = 0, available = 0;
  // 1u << 30 (1,073,741,824) caps the size so it fits a DWORD.
  DWORD size = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
  // An empty buffer asks only for the count of available bytes.
  if (!PeekNamedPipe(native(pipe), buf.empty() ? nullptr : buf.data(), size,
                     buf.empty() ? nullptr : &copied, &available, nullptr)) {
    return fail(last_os_error());
  }
  return PipePeek{copied, available};
}

Result<size_t> read_pipe(const PipeHandle& pipe, std::span<char> out) {
  // An empty buffer returns 0 without touching the handle.
  if (out.empty()) return size_t{0};
  DWORD n = 0;
  DWORD size = static_cast<DWORD>(std::min<size_t>(out.size(), 1u << 30));
  // Blocks until data arrives; it may return fewer bytes than asked.
  if (!ReadFile(native(pipe), out.data(), size, &n, nullptr)) return fail(last_os_error());
  return static_cast<size_t>(n);
}

Result<size_t> write_pipe(const PipeHandle& pipe, std::string_view bytes,
                          std::optional<uint64_t> timeout_ms) {
  if (bytes.empty()) return size_t{0};
  DWORD n = 0;
  // With a limit, at most a buffer's worth per call, so the limit is on progress, not on the
  // whole of a large write.
  const size_t most = timeout_ms ? kPipeBufferSize : size_t{1} << 30;
  // One call writes at most this much, and the caller loops on the count. For example, 3 MiB with
  // a timeout writes at most 1 MiB per call.
  DWORD size = static_cast<DWORD>(std::min(bytes.size(), most));
  auto written = bounded(timeout_ms, [&] { return WriteFile(native(pipe), bytes.data(), size, &n, nullptr); });
  if (!written) return fail(std::move(written.error()));
  return static_cast<size_t>(n);
}

Result<bool> wait_pipe_readable(const PipeHandle& pipe, std::optional<uint64_t> timeout_ms) {
  // Synchronous pipe handles offer nothing to wait on, so poll the count.
  uint64_t deadline = timeout_ms ? monotonic_ms() + *timeout_ms : 0;
  for (;;) {
    DWORD available = 0;
    // A failed peek counts as readable, so the caller's next read meets the failure itself.
    if (!PeekNamedPipe(native(pipe), nullptr, 0, nullptr, &available, nullptr)) return true;
    if (available > 0) return true;
    // Without a timeout the loop runs until data arrives, polling about every millisecond.
    if (timeout_ms && monotonic_ms() >= deadline) return false;
    Sleep(1);
  }
}

Result<PipeSecurity> pipe_security_from_sddl(std::string_view sddl) {
  std::wstring text = detail::to_wide(sddl);
  auto st = std::make_unique<PipeSecurityState>();
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                            &st->descriptor, nullptr)) {
    return fail(last_os_error());
  }
  return PipeSecurity(std::move(st));
}

Result<PipeHandle> create_pipe_instance(std::string_view pipe_name, const PipeSecurity& security) {
  // 87 is ERROR_INVALID_PARAMETER, returned for an empty PipeSecurity.
  if (!security.state()) return fail(os_error(87));
  std::wstring name = detail::to_wide(pipe_name);
  {
    std::lock_guard guard(retired().mutex);
    // Names are matched exactly, case included.
    if (retired().names.contains(name)) return fail(os_error(kNoData));
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, security.state()->descriptor, FALSE};
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail while any instance of the name exists; the
  // second-instance test expects kAccessDenied. Byte mode, blocking, and local clients only.
  HANDLE h = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                              PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0, &sa);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return fail(last_os_error());
  auto state = std::make_unique<PipeState>();
  state->handle.reset(h);
  return PipeHandle(std::move(state));
}

Result<void> connect_pipe(const PipeHandle& instance) {
  if (ConnectNamedPipe(native(instance), nullptr)) return {};
  DWORD err = GetLastError();
  // ERROR_PIPE_CONNECTED means a client connected between creation and this call, which counts as
  // success.
  if (err == ERROR_PIPE_CONNECTED) return {};
  return fail(os_error(err));
}

Result<void> flush_pipe(const PipeHandle& instance, std::optional<uint64_t> timeout_ms) {
  // Blocks until the client has read what was written, so it may take the timeout.
  return bounded(timeout_ms, [&] { return FlushFileBuffers(native(instance)); });
}

void open_next_instance_early(const PipeHandle&) {}

Result<void> disconnect_pipe(const PipeHandle& instance) {
  // Afterwards the same instance can accept a new client through connect_pipe.
  if (!DisconnectNamedPipe(native(instance))) return fail(last_os_error());
  return {};
}

void retire_pipe_name(std::string_view pipe_name) {
  std::lock_guard guard(retired().mutex);
  // Retirement is permanent for the process; nothing removes a name.
  retired().names.insert(detail::to_wide(pipe_name));
}

}  // namespace vesk::platform
