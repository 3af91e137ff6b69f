#pragma once
// Named pipes: the primitives the pipe protocol builds on. The Win32 backend makes the real calls
// (CreateFileW, PeekNamedPipe, ReadFile, WriteFile; CreateNamedPipeW, ConnectNamedPipe,
// FlushFileBuffers, DisconnectNamedPipe). The POSIX stand-in maps "\\.\pipe\NAME" to the
// Unix-domain socket DIR/NAME. As a pipe name on Windows, DIR means the same to every process of
// the user, whatever its environment: "/run/user/<uid>/vesk-browser-pipes" when "/run/user/<uid>"
// is a folder of the user and the pipe's socket files fit a socket address there, else
// "/tmp/vesk-browser-pipes-<uid>"; a client not finding a pipe in the first looks in the second.
// DIR is mode 0700 and must be the user's own folder (one that is not is refused, with a message
// naming it, by server and client alike). The files a killed server left are removed by the next
// server starting in the folder and by a client or listing that finds them. The stand-in reports
// the Windows error numbers: 2 when no server listens, 231 while the one instance is taken, 109
// when the other end has closed. As on Windows, an open that succeeds has the instance: its server
// takes that client and no other until the instance is closed.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "platform/backend_state.h"

namespace vesk::platform {

/// The error number of a pipe call that gave up after its time limit (ERROR_TIMEOUT).
inline constexpr uint32_t kPipeTimeout = 1460;

struct PipeState;  // backend-specific

/// One end of a pipe: a client's connection or a server's instance. Closed when destroyed.
class PipeHandle {
 public:
  PipeHandle() = default;
  explicit PipeHandle(StatePtr<PipeState> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  /// Closes the handle now (CloseHandle); a server instance's name disappears with it.
  void close() { state_.reset(); }
  PipeState* state() const { return state_.get(); }

 private:
  StatePtr<PipeState> state_;
};

// ---- Client ------------------------------------------------------------------------------

struct PipeOpenError {
  /// The system returned a null handle rather than the invalid-handle value.
  bool null_handle = false;
  /// The failure: the OS error of the attempt (2 no such pipe, 231 all instances busy, ...), or,
  /// when the opened object is not a pipe or its server does not run as the current user, a
  /// message over "Access is denied. (os error 5)".
  Error error;
};

/// One attempt to open a pipe for reading and writing, without waiting for an instance.
/// Opens with identification-level impersonation only, and before returning checks that the
/// object is a pipe whose server process runs as the current user; a failed check closes it.
std::expected<PipeHandle, PipeOpenError> open_pipe(std::string_view pipe_name);

/// The names ("\\.\pipe\NAME") of the pipes of the current user whose NAME begins with
/// `prefix`, in no particular order: Win32 lists "\\.\pipe\*" (FindFirstFileW; Wine cannot,
/// and fails with the system's error), the POSIX stand-in the sockets of live instances in its
/// pipe folders that are the user's own.
Result<std::vector<std::string>> list_pipes(std::string_view prefix);

// ---- Reading and writing (either end) -------------------------------------------------------

struct PipePeek {
  size_t copied = 0;       ///< bytes copied into the buffer (not consumed)
  uint64_t available = 0;  ///< bytes waiting to be read in all
};
/// Looks at the waiting bytes without consuming them (PeekNamedPipe). With an empty buffer only
/// the count is reported. An other end that has closed, with nothing left to read, is an error
/// with os_code() kBrokenPipe.
Result<PipePeek> peek_pipe(const PipeHandle& pipe, std::span<char> buf = {});

/// Reads at most `out.size()` bytes (one ReadFile): blocks until at least one byte is there and
/// never consumes more than asked. An other end that has closed is kBrokenPipe.
Result<size_t> read_pipe(const PipeHandle& pipe, std::span<char> out);

/// One write (WriteFile); returns how many bytes were taken. Writing to a pipe whose other end
/// has closed fails (kNoData or kBrokenPipe). With a time limit, a write for which the other end
/// makes no room within that many milliseconds fails with kPipeTimeout.
Result<size_t> write_pipe(const PipeHandle& pipe, std::string_view bytes,
                          std::optional<uint64_t> timeout_ms = std::nullopt);

/// Waits until bytes can be read or the other end has closed: true then, false when
/// `timeout_ms` passed first (nullopt waits without limit). POSIX waits in poll(); Win32 polls
/// PeekNamedPipe every millisecond.
Result<bool> wait_pipe_readable(const PipeHandle& pipe, std::optional<uint64_t> timeout_ms);

// ---- Server ------------------------------------------------------------------------------

struct PipeSecurityState;  // backend-specific

/// A security descriptor for pipe instances, made from SDDL text. Released when destroyed.
class PipeSecurity {
 public:
  PipeSecurity() = default;
  explicit PipeSecurity(StatePtr<PipeSecurityState> state) : state_(std::move(state)) {}
  PipeSecurityState* state() const { return state_.get(); }

 private:
  StatePtr<PipeSecurityState> state_;
};

/// ConvertStringSecurityDescriptorToSecurityDescriptorW with SDDL_REVISION_1; the error is the
/// OS error alone (the caller adds its context). The POSIX stand-in keeps the text and protects
/// the socket by its folder's and its own file modes instead.
Result<PipeSecurity> pipe_security_from_sddl(std::string_view sddl);

/// Creates the only instance of a pipe (CreateNamedPipeW): duplex, byte stream, blocking,
/// 1 MiB buffers each way, the given descriptor, not inheritable, first instance only (a name
/// that already has an instance fails with kAccessDenied) and local clients only. The error is
/// the OS error alone.
Result<PipeHandle> create_pipe_instance(std::string_view pipe_name, const PipeSecurity& security);

/// Waits for a client to connect (ConnectNamedPipe, blocking). A client that connected before
/// the call counts as connected.
Result<void> connect_pipe(const PipeHandle& instance);

/// Waits until the client has read everything written (FlushFileBuffers); returns at once when
/// the client has gone. With a time limit it gives up after that many milliseconds with
/// kPipeTimeout (Win32 cancels the blocked call from a watchdog thread).
Result<void> flush_pipe(const PipeHandle& instance, std::optional<uint64_t> timeout_ms = std::nullopt);

/// The caller promises to make the next instance of this pipe's name as soon as this one is
/// closed. The POSIX stand-in then takes the next client at once, which waits for that instance
/// instead of being refused in the gap between two instances; Windows has nothing to do. Call it
/// once the answer is ready; a server that breaks the promise leaves that client unserved until
/// retire_pipe_name.
void open_next_instance_early(const PipeHandle& instance);

/// Ends the connection with the client (DisconnectNamedPipe); the instance stays and could be
/// connected again.
Result<void> disconnect_pipe(const PipeHandle& instance);

/// Ends this process's service of a pipe name, for a server process that is about to end while
/// its pipe thread may still wait in an instance: no instance of the name is made afterwards
/// (create_pipe_instance fails with kNoData), and the POSIX stand-in removes the name's socket
/// and lock files now. Windows removes the name with the process's handles.
void retire_pipe_name(std::string_view pipe_name);

}  // namespace vesk::platform
