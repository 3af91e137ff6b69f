#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/win32/security_util.h"
#include "platform/win32/wide.h"

namespace vesk::platform {

struct PipeState {
  detail::OwnedHandle handle;
};

struct PipeSecurityState {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~PipeSecurityState() {
    if (descriptor) LocalFree(descriptor);
  }
};

PipeHandle::PipeHandle() = default;
PipeHandle::PipeHandle(std::unique_ptr<PipeState> state) : state_(std::move(state)) {}
PipeHandle::~PipeHandle() = default;
PipeHandle::PipeHandle(PipeHandle&&) noexcept = default;
PipeHandle& PipeHandle::operator=(PipeHandle&&) noexcept = default;
void PipeHandle::close() { state_.reset(); }

PipeSecurity::PipeSecurity() = default;
PipeSecurity::PipeSecurity(std::unique_ptr<PipeSecurityState> state) : state_(std::move(state)) {}
PipeSecurity::~PipeSecurity() = default;
PipeSecurity::PipeSecurity(PipeSecurity&&) noexcept = default;
PipeSecurity& PipeSecurity::operator=(PipeSecurity&&) noexcept = default;

namespace {

constexpr DWORD kPipeBufferSize = 1 << 20;

HANDLE native(const PipeHandle& pipe) {
  return pipe.state() ? pipe.state()->handle.get() : INVALID_HANDLE_VALUE;
}

// The opened object must be a pipe served by a process of the current user; otherwise a
// look-alike could collect the request.
Result<void> check_server(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_PIPE) {
    return fail(os_error(kAccessDenied).context("the opened object is not a pipe"));
  }
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(h, &pid)) {
    return fail(detail::last_error_with("GetNamedPipeServerProcessId failed"));
  }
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

}  // namespace

std::expected<PipeHandle, PipeOpenError> open_pipe(std::string_view pipe_name) {
  std::wstring name = detail::to_wide(pipe_name);
  // Identification level only: the server may learn who we are but cannot act as us.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(PipeOpenError{false, last_os_error()});
  if (h == nullptr) return std::unexpected(PipeOpenError{true, last_os_error()});
  auto state = std::make_unique<PipeState>();
  state->handle.reset(h);
  if (auto ok = check_server(h); !ok) return std::unexpected(PipeOpenError{false, std::move(ok.error())});
  return PipeHandle(std::move(state));
}

Result<PipePeek> peek_pipe(const PipeHandle& pipe, std::span<char> buf) {
  DWORD copied = 0, available = 0;
  DWORD size = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
  if (!PeekNamedPipe(native(pipe), buf.empty() ? nullptr : buf.data(), size,
                     buf.empty() ? nullptr : &copied, &available, nullptr)) {
    return fail(last_os_error());
  }
  return PipePeek{copied, available};
}

Result<size_t> read_pipe(const PipeHandle& pipe, std::span<char> out) {
  if (out.empty()) return size_t{0};
  DWORD n = 0;
  DWORD size = static_cast<DWORD>(std::min<size_t>(out.size(), 1u << 30));
  if (!ReadFile(native(pipe), out.data(), size, &n, nullptr)) return fail(last_os_error());
  return static_cast<size_t>(n);
}

Result<size_t> write_pipe(const PipeHandle& pipe, std::string_view bytes) {
  if (bytes.empty()) return size_t{0};
  DWORD n = 0;
  DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
  if (!WriteFile(native(pipe), bytes.data(), size, &n, nullptr)) return fail(last_os_error());
  return static_cast<size_t>(n);
}

Result<bool> wait_pipe_readable(const PipeHandle& pipe, std::optional<uint64_t> timeout_ms) {
  // Synchronous pipe handles offer nothing to wait on, so poll the count.
  uint64_t deadline = timeout_ms ? monotonic_ms() + *timeout_ms : 0;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(native(pipe), nullptr, 0, nullptr, &available, nullptr)) return true;
    if (available > 0) return true;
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
  if (!security.state()) return fail(os_error(87));
  std::wstring name = detail::to_wide(pipe_name);
  SECURITY_ATTRIBUTES sa{sizeof sa, security.state()->descriptor, FALSE};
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
  if (err == ERROR_PIPE_CONNECTED) return {};
  return fail(os_error(err));
}

Result<void> flush_pipe(const PipeHandle& instance) {
  if (!FlushFileBuffers(native(instance))) return fail(last_os_error());
  return {};
}

Result<void> disconnect_pipe(const PipeHandle& instance) {
  if (!DisconnectNamedPipe(native(instance))) return fail(last_os_error());
  return {};
}

}  // namespace vesk::platform
