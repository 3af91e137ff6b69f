#include "platform/win32/cmd_line.h"

#include "platform/win32/wide.h"

namespace vesk::platform::detail {
namespace {

Result<void> append_cmd_quoted(std::wstring& line, std::wstring_view arg) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    // A quote would end cmd.exe's quoting, and %* in the script hands the argument on split at
    // the next blank whatever escape it carries; CR, LF and NUL cmd.exe cannot carry at all.
    if (c == L'"' || c == L'\r' || c == L'\n' || c == L'\0') {
      return fail(
          "invalid_args: a batch script argument cannot hold a double quote, a line break or a "
          "NUL character");
    }
    backslashes = c == L'\\' ? backslashes + 1 : 0;
    if (c == L'%') {
      line += L"%%cd:~,%";
    } else {
      line += c;
    }
  }
  // Backslashes before the closing quote would escape it for the program the script runs.
  line.append(backslashes, L'\\');
  line += L'"';
  return {};
}

}  // namespace

Result<CommandLine> cmd_command_line(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) {
  auto cmd = system_program(L"cmd.exe");
  if (!cmd) return fail(std::move(cmd.error()));
  CommandLine out{std::move(*cmd), L"cmd.exe /d /e:ON /v:OFF /s /c \""};
  if (auto ok = append_cmd_quoted(out.line, program.native()); !ok) return fail(ok.error());
  for (const auto& a : args) {
    out.line += L' ';
    if (auto ok = append_cmd_quoted(out.line, to_wide(a)); !ok) return fail(ok.error());
  }
  out.line += L'"';
  return out;
}

}  // namespace vesk::platform::detail
