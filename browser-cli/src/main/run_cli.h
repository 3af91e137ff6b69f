#pragma once
// The entry of vesk-browser and the run of one invocation.

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "error/error.h"
#include "handlers.h"

namespace vesk {

/// The process entry: builds the services the handlers use and runs `run_cli` on the process
/// arguments. Gives the exit code to end the process with: the one that comes back, or 1 after
/// printing an error that comes back (whole chain, redacted) on standard error. Standard output
/// that could not be written is such an error, whatever the run gave back.
int cli_main(int argc, char** argv);

/// One invocation: configuration merge, colour-scheme pre-scan, parse, dispatch. Returns the
/// exit code chosen by a step that printed its outcome, or an error that nothing printed yet.
Result<int> run_cli(std::vector<std::string> args, const handlers::Services& services);

/// Runs a parsed command other than a browser command (configuration warnings already printed).
Result<int> dispatch_local_command(const CliCommand& command,
                                   const std::optional<std::string>& color_scheme,
                                   const handlers::Services& services);

}  // namespace vesk
