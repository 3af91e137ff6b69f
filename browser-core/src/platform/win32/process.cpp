#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/backend_state_delete.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/cmd_line.h"
#include "platform/win32/file_util.h"
#include "platform/win32/wide.h"

namespace vesk::platform {

using detail::OwnedHandle;

struct OsFileState {
  OwnedHandle handle;
};

struct ProcessState {
  OwnedHandle process;
  DWORD pid = 0;
  OwnedHandle in, out, err;  // our ends of the pipes
};

template struct StateDeleter<OsFileState>;
template struct StateDeleter<ProcessState>;

Result<OsFile> OsFile::duplicate() const {
  if (!state_) return fail(os_error(6));
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), state_->handle.get(), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return fail(last_os_error());
  }
  auto st = std::make_unique<OsFileState>();
  st->handle.reset(copy);
  return OsFile(std::move(st));
}

Result<OsFile> open_append_file(const std::filesystem::path& path) {
  auto h = detail::open_not_following(path, FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      OPEN_ALWAYS, nullptr);
  if (!h) return fail(std::move(h.error()));
  auto st = std::make_unique<OsFileState>();
  st->handle = std::move(*h);
  return OsFile(std::move(st));
}

namespace {

// One argument as CommandLineToArgvW (and the C runtime) will read it back.
void append_quoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one is doubled.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool is_batch_script(const std::filesystem::path& program) {
  const std::wstring ext = program.extension().native();
  return CompareStringOrdinal(ext.c_str(), -1, L".cmd", -1, TRUE) == CSTR_EQUAL ||
         CompareStringOrdinal(ext.c_str(), -1, L".bat", -1, TRUE) == CSTR_EQUAL;
}

Result<detail::CommandLine> command_line(const ProcessOptions& o) {
  // CreateProcessW would hand a batch script to cmd.exe itself, with the arguments quoted for
  // programs rather than for cmd.exe.
  if (is_batch_script(o.program)) return detail::cmd_command_line(o.program, o.args);
  detail::CommandLine out;
  append_quoted(out.line, o.program.native());
  for (const auto& a : o.args) {
    out.line += L' ';
    append_quoted(out.line, detail::to_wide(a));
  }
  return out;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The inherited environment block with the changes applied (names compare without case).
std::wstring child_environment(const ProcessOptions& o) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : o.env) {
    std::wstring wname = detail::to_wide(name);
    std::erase_if(entries, [&](const std::wstring& e) {
      // "=C:=C:\dir" style entries start with '='; their name runs to the second '='.
      size_t eq = e.find(L'=', 1);
      return eq != std::wstring::npos && same_name(std::wstring_view(e).substr(0, eq), wname);
    });
    if (value) entries.push_back(wname + L"=" + detail::to_wide(*value));
  }
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

Result<size_t> read_handle(const OwnedHandle& h, std::span<char> out) {
  if (!h.valid() || out.empty()) return size_t{0};
  DWORD n = 0;
  DWORD size = static_cast<DWORD>(std::min<size_t>(out.size(), 1u << 30));
  if (!ReadFile(h.get(), out.data(), size, &n, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};  // the child closed its end
    return fail(last_os_error());
  }
  return static_cast<size_t>(n);
}

// Handles become inheritable only inside this lock, just for the child being created, so a
// concurrent start cannot pass them on to its own child.
std::mutex& spawn_mutex() {
  static std::mutex mu;
  return mu;
}

// The job of a launcher tree: named after the process's id and its creation time (to 100 ns),
// so a later program that opens the process can find its job and no earlier process's job is
// taken for it.
// The process's creation time in 100 ns units, as the system keeps it.
std::optional<uint64_t> creation_ticks(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::wstring launcher_job_name(DWORD pid, HANDLE process) {
  const std::optional<uint64_t> ticks = creation_ticks(process);
  if (!ticks) return {};
  return L"Local\\vesk-browser-launcher-" + std::to_wstring(pid) + L"-" + std::to_wstring(*ticks);
}

// Puts the (suspended) process in a new job of its tree. A named object lasts only while
// someone holds a handle to it, so the process gets one of its own. Every failure leaves the
// process without a job.
void put_in_launcher_job(HANDLE process, DWORD pid) {
  const std::wstring name = launcher_job_name(pid, process);
  if (name.empty()) return;
  OwnedHandle job(CreateJobObjectW(nullptr, name.c_str()));
  // A job that someone made under that name beforehand is not ours to use.
  if (!job.valid() || GetLastError() == ERROR_ALREADY_EXISTS) return;
  if (!AssignProcessToJobObject(job.get(), process)) return;
  HANDLE held = nullptr;
  DuplicateHandle(GetCurrentProcess(), job.get(), process, &held, JOB_OBJECT_QUERY, FALSE, 0);
}

}  // namespace

Result<Process> start_process(const ProcessOptions& o) {
  auto state = std::make_unique<ProcessState>();
  OwnedHandle child_handles[3];
  HANDLE child_std[3] = {nullptr, nullptr, nullptr};
  const Stdio* specs[3] = {&o.std_in, &o.std_out, &o.std_err};
  const DWORD std_ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  OwnedHandle* our_ends[3] = {&state->in, &state->out, &state->err};

  for (int i = 0; i < 3; ++i) {
    HANDLE source = nullptr;
    switch (specs[i]->mode) {
      case Stdio::Mode::kInherit:
        source = GetStdHandle(std_ids[i]);
        break;
      case Stdio::Mode::kNull: {
        HANDLE h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
        child_handles[i].reset(h);
        break;
      }
      case Stdio::Mode::kFile:
        if (!specs[i]->file || !specs[i]->file->state()) return fail(os_error(6));
        source = specs[i]->file->state()->handle.get();
        break;
      case Stdio::Mode::kPipe: {
        HANDLE r = nullptr, w = nullptr;
        if (!CreatePipe(&r, &w, nullptr, 0)) return fail(last_os_error());
        child_handles[i].reset(i == 0 ? r : w);
        our_ends[i]->reset(i == 0 ? w : r);
        break;
      }
    }
    // The child gets its own copy of a handle we do not own, so it can be made inheritable.
    if (source && source != INVALID_HANDLE_VALUE) {
      HANDLE copy = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return fail(last_os_error());
      }
      child_handles[i].reset(copy);
    }
    child_std[i] = child_handles[i].valid() ? child_handles[i].get() : nullptr;
  }

  auto command = command_line(o);
  if (!command) return fail(std::move(command.error()));
  std::wstring env = child_environment(o);
  std::wstring cwd = o.cwd ? o.cwd->native() : std::wstring();

  std::vector<HANDLE> inherit;
  for (HANDLE h : child_std) {
    if (h && std::find(inherit.begin(), inherit.end(), h) == inherit.end()) inherit.push_back(h);
  }
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return fail(last_os_error());
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { DeleteProcThreadAttributeList(a); }
  } attr_guard{attrs};
  if (!inherit.empty() &&
      !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                 inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return fail(last_os_error());
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = child_std[0];
  si.StartupInfo.hStdOutput = child_std[1];
  si.StartupInfo.hStdError = child_std[2];
  si.lpAttributeList = attrs;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (o.detached) flags |= DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  if (o.no_window) flags |= CREATE_NO_WINDOW;
  // In its job before it runs, so nothing it starts escapes.
  if (o.launcher_tree) flags |= CREATE_SUSPENDED;

  PROCESS_INFORMATION pi{};
  {
    std::lock_guard lock(spawn_mutex());
    for (HANDLE h : inherit) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const auto create = [&] {
      return CreateProcessW(command->application.empty() ? nullptr : command->application.c_str(),
                            command->line.data(), nullptr, nullptr, !inherit.empty(), flags,
                            env.data(), o.cwd ? cwd.c_str() : nullptr, &si.StartupInfo, &pi);
    };
    BOOL ok = create();
    DWORD err = GetLastError();
    // Wine, on a busy machine, now and then loses a new process while it is still being set up,
    // before it has run anything, and says ERROR_INTERNAL_ERROR: that start is made once more.
    if (!ok && err == ERROR_INTERNAL_ERROR) {
      ok = create();
      err = GetLastError();
    }
    for (HANDLE h : inherit) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!ok) return fail(os_error(err));
  }
  state->process.reset(pi.hProcess);
  state->pid = pi.dwProcessId;
  OwnedHandle thread(pi.hThread);
  if (o.launcher_tree) {
    put_in_launcher_job(pi.hProcess, pi.dwProcessId);
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      DWORD err = GetLastError();
      TerminateProcess(pi.hProcess, 1);
      return fail(os_error(err));
    }
  }
  return Process(std::move(state));
}

uint32_t Process::pid() const { return state_ ? state_->pid : 0; }

Result<void> Process::write_stdin(std::string_view bytes) {
  if (!state_ || !state_->in.valid()) return fail(os_error(6));
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(state_->in.get(), bytes.data(), size, &n, nullptr)) return fail(last_os_error());
    bytes.remove_prefix(n);
  }
  return {};
}

void Process::close_stdin() {
  if (state_) state_->in.reset();
}

Result<size_t> Process::read_stdout(std::span<char> out) {
  if (!state_) return fail(os_error(6));
  return read_handle(state_->out, out);
}

Result<size_t> Process::read_stderr(std::span<char> out) {
  if (!state_) return fail(os_error(6));
  return read_handle(state_->err, out);
}

Result<std::optional<uint32_t>> Process::wait(std::optional<uint64_t> timeout_ms) {
  if (!state_) return fail(os_error(6));
  DWORD ms = INFINITE;
  if (timeout_ms) ms = static_cast<DWORD>(std::min<uint64_t>(*timeout_ms, INFINITE - 1));
  DWORD r = WaitForSingleObject(state_->process.get(), ms);
  if (r == WAIT_TIMEOUT) return std::optional<uint32_t>();
  if (r != WAIT_OBJECT_0) return fail(last_os_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(state_->process.get(), &code)) return fail(last_os_error());
  return std::optional<uint32_t>(code);
}

Result<void> Process::terminate() {
  if (!state_) return fail(os_error(6));
  if (!TerminateProcess(state_->process.get(), 1)) {
    DWORD err = GetLastError();
    // An already ended child refuses with access denied.
    if (WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
    return fail(os_error(err));
  }
  return {};
}

std::optional<std::string> Process::start_stamp() const {
  if (!state_) return std::nullopt;
  const std::optional<uint64_t> ticks = creation_ticks(state_->process.get());
  if (!ticks) return std::nullopt;
  return std::to_string(*ticks);
}

uint32_t current_process_id() { return GetCurrentProcessId(); }

bool is_process_alive(uint32_t pid) {
  OwnedHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h.valid()) return false;
  DWORD code = 0;
  return GetExitCodeProcess(h.get(), &code) && code == STILL_ACTIVE;
}

void terminate_process(uint32_t pid) {
  OwnedHandle h(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (h.valid()) TerminateProcess(h.get(), 0);
}

struct OpenedProcessState {
  OwnedHandle process;
  DWORD pid = 0;
};

template struct StateDeleter<OpenedProcessState>;

std::optional<OpenedProcess> open_process(uint32_t pid) {
  if (pid == 0) return std::nullopt;
  OwnedHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                            FALSE, pid));
  // A process that we may look at but not end (an elevated one) is still there: whoever asks
  // must learn that it could not be ended, not take it for gone.
  if (!h.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    h = OwnedHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  }
  if (!h.valid()) return std::nullopt;
  auto state = std::make_unique<OpenedProcessState>();
  state->process = std::move(h);
  state->pid = pid;
  OpenedProcess opened(std::move(state));
  if (!opened.running()) return std::nullopt;
  return opened;
}

bool OpenedProcess::running() const {
  return WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT;
}

std::optional<std::string> OpenedProcess::start_stamp() const {
  const std::optional<uint64_t> ticks = creation_ticks(state_->process.get());
  if (!ticks) return std::nullopt;
  return std::to_string(*ticks);
}

std::optional<uint64_t> OpenedProcess::start_time_ms() const {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(state_->process.get(), &created, &exited, &kernel, &user)) {
    return std::nullopt;
  }
  return detail::filetime_to_unix_ms(created).value_or(0);
}

void OpenedProcess::end_tree() {
  const std::wstring name = launcher_job_name(state_->pid, state_->process.get());
  if (!name.empty()) {
    // The name holds the creation time to 100 ns of this very process, and its job was refused
    // when the name was taken already, so the job found is the one made for it.
    OwnedHandle job(OpenJobObjectW(JOB_OBJECT_TERMINATE, FALSE, name.c_str()));
    if (job.valid() && TerminateJobObject(job.get(), 0)) return;
  }
  TerminateProcess(state_->process.get(), 0);
}

bool OpenedProcess::wait_ended(uint64_t timeout_ms) {
  const DWORD ms = static_cast<DWORD>(std::min<uint64_t>(timeout_ms, INFINITE - 1));
  return WaitForSingleObject(state_->process.get(), ms) == WAIT_OBJECT_0;
}

}  // namespace vesk::platform
