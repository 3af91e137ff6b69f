#pragma once
// Internal to the Win32 backend: the command line that runs a batch script through cmd.exe.

#include <filesystem>
#include <string>
#include <vector>

#include "error/error.h"

namespace vesk::platform::detail {

/// What CreateProcessW gets: the application (empty: the first word of the line, searched for)
/// and the command line.
struct CommandLine {
  std::wstring application;
  std::wstring line;
};

/// The system folder's cmd.exe, and the line `cmd.exe /d /s /c "<program> <args...>"` (AutoRun
/// off; /s takes the outer quotes off as they are) with the program and each argument quoted
/// for cmd.exe: inside quotes, inner quotes doubled, backslashes before a quote doubled (the
/// program the script hands the argument to reads it by CommandLineToArgvW's rules), and each
/// "%" followed by "%cd:~,%", an expansion to nothing that ends any variable name the "%" might
/// begin. So no argument can end the command, start another or expand a variable. An argument
/// holding CR, LF or NUL, which cmd.exe cannot carry, is refused ("invalid_args: ...").
Result<CommandLine> cmd_command_line(const std::filesystem::path& program,
                                     const std::vector<std::string>& args);

}  // namespace vesk::platform::detail
