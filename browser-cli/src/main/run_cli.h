#pragma once
// The entry of vesk-browser and the run of one invocation.

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "error/error.h"

namespace vesk {

/// The process entry: runs `run_cli` on the process arguments; an error that comes back is
/// printed (whole chain, redacted) on standard error and gives exit code 1.
int cli_main(int argc, char** argv);

/// One invocation: configuration merge, colour-scheme pre-scan, parse, dispatch. Returns the
/// exit code chosen by a step that printed its outcome, or an error that nothing printed yet.
Result<int> run_cli(std::vector<std::string> args);

/// Runs a parsed command other than a browser command (configuration warnings already printed).
Result<int> dispatch_local_command(const CliCommand& command,
                                   const std::optional<std::string>& color_scheme);

}  // namespace vesk
