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

/// The system folder's cmd.exe, and the line `cmd.exe /d /e:ON /v:OFF /s /c "<program>
/// <args...>"` (AutoRun off, command extensions on, delayed expansion off, whatever the
/// registry sets; /s takes the outer quotes off as they are) with the program and each argument
/// in quotes: trailing backslashes doubled (the program the script hands the argument to reads
/// it by CommandLineToArgvW's rules), and each "%" followed by "%cd:~,%", an expansion to nothing
/// (an extension) that ends any variable name the "%" might begin. So no argument can end the
/// command, start another or expand a variable. An argument holding a double quote (which the
/// script's %* would hand on split at its blanks), CR, LF or NUL is refused ("invalid_args:
/// ...").
Result<CommandLine> cmd_command_line(const std::filesystem::path& program,
                                     const std::vector<std::string>& args);

}  // namespace vesk::platform::detail
