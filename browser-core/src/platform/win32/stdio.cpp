#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/win32/stdio_util.h"
#include "platform/win32/wide.h"
#include "text/utf8.h"

namespace vesk::platform {
namespace {

bool is_console(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// MSYS and Cygwin terminals hand their programs a named pipe instead of a console; its name
// tells it apart ("\msys-<id>-pty<n>-from-master" and the like).
bool is_mintty_pipe(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return false;
  alignas(FILE_NAME_INFO) char buf[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buf);
  if (!GetFileInformationByHandleEx(h, FileNameInfo, info, sizeof buf - sizeof(wchar_t))) return false;
  std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  bool prefix = name.starts_with(L"\\msys-") || name.starts_with(L"\\cygwin-");
  return prefix && name.find(L"-pty") != std::wstring::npos &&
         (name.find(L"-from-master") != std::wstring::npos || name.find(L"-to-master") != std::wstring::npos);
}

Result<void> write_console(DWORD which, HANDLE h, std::string_view bytes) {
  // Held while writing, so that the held-back bytes reach the console in their order.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::wstring wide = detail::to_wide(detail::console_text(which, bytes));
  size_t done = 0;
  while (done < wide.size()) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
    DWORD n = 0;
    if (!WriteConsoleW(h, wide.data() + done, part, &n, nullptr)) return fail(last_os_error());
    done += n;
  }
  return {};
}

Result<void> write_handle(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return fail(os_error(6));
  if (is_console(h)) return write_console(which, h, bytes);
  while (!bytes.empty()) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), part, &n, nullptr)) return fail(last_os_error());
    bytes.remove_prefix(n);
  }
  return {};
}

}  // namespace

namespace detail {

std::string console_text(DWORD which, std::string_view bytes) {
  // One carry per stream: a character that standard output left split must neither swallow
  // standard error's next text nor be completed by it.
  static std::string out_carry, err_carry;
  std::string& carry = which == STD_ERROR_HANDLE ? err_carry : out_carry;
  std::string text = carry + std::string(bytes);
  const size_t whole = utf8_complete_prefix(text);
  carry = text.substr(whole);
  text.resize(whole);
  return text;
}

}  // namespace detail

void init_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

Result<void> write_stdout(std::string_view bytes) { return write_handle(STD_OUTPUT_HANDLE, bytes); }
Result<void> write_stderr(std::string_view bytes) { return write_handle(STD_ERROR_HANDLE, bytes); }

Result<size_t> read_stdin(std::span<char> out) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return fail(os_error(6));
  if (out.empty()) return size_t{0};
  if (is_console(h)) {
    // Console input comes as UTF-16; each unit takes at most 3 bytes of UTF-8.
    static std::mutex mu;
    static std::string pending;
    std::lock_guard lock(mu);
    if (pending.empty()) {
      std::wstring wide(std::max<size_t>(out.size() / 3, 1), L'\0');
      DWORD n = 0;
      if (!ReadConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr)) {
        return fail(last_os_error());
      }
      wide.resize(n);
      // Ctrl+Z at the start of a line is the console's end of input.
      if (!wide.empty() && wide[0] == 0x1A) return size_t{0};
      pending = detail::from_wide_lossy(wide);
    }
    size_t n = std::min(out.size(), pending.size());
    std::copy_n(pending.data(), n, out.data());
    pending.erase(0, n);
    return n;
  }
  DWORD n = 0;
  DWORD part = static_cast<DWORD>(std::min<size_t>(out.size(), 1u << 30));
  if (!ReadFile(h, out.data(), part, &n, nullptr)) {
    // A pipe whose writer has gone is the end of input.
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
    return fail(last_os_error());
  }
  return static_cast<size_t>(n);
}

bool stdin_is_terminal() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  return is_console(h) || is_mintty_pipe(h);
}

bool stderr_is_terminal() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return is_console(h) || is_mintty_pipe(h);
}

Result<std::vector<std::string>> process_args(int, char**) {
  int count = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wargv) return fail(last_os_error().context("CommandLineToArgvW failed"));
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto arg = detail::from_wide_strict(wargv[i]);
    if (!arg) {
      LocalFree(wargv);
      return fail("command-line argument " + std::to_string(i) + " is not valid Unicode");
    }
    args.push_back(std::move(*arg));
  }
  LocalFree(wargv);
  return args;
}

}  // namespace vesk::platform
