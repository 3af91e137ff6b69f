#pragma once
// The argument parser: the final argument list of one invocation into one CliCommand.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command.h"
#include "error/error.h"

namespace vesk::cli {

/// Parses the argument list (configuration flags, environment flags, then the user's words)
/// into one command. Reads no files, environment or clock; the first fault is the error.
Result<CliCommand> parse_command_line(std::vector<std::string> args);

/// True for 36 characters with "-" at 8, 13, 18 and 23 and ASCII hex digits elsewhere.
bool has_session_id_shape(std::string_view value);

/// The colour scheme named by the first "--color-scheme" among the leading global flags
/// ("dark", "light" or "auto"), nullopt when there is none before the command word.
Result<std::optional<std::string>> scan_color_scheme(const std::vector<std::string>& args);

}  // namespace vesk::cli
