#pragma once
// `session list`, `session attach <id>` and `session cleanup`: the live sessions as the session
// registry sees them, printed in text or as the success envelope.

#include "cli/cli_command.h"
#include "error/error.h"
#include "session_call/provisioning.h"

namespace vesk::session_commands {

/// Prunes stale session files and prints the live sessions.
Result<int> run_session_list(const CliCommand::SessionList& command,
                             ProvisioningServices& provisioning);
/// Prints how to address the live session with this id; its absence is reported as an error.
Result<int> run_session_attach(const CliCommand::SessionAttach& command,
                               ProvisioningServices& provisioning);
/// Deletes stale session files and prints what was removed and what is left.
Result<int> run_session_cleanup(const CliCommand::SessionCleanup& command,
                                ProvisioningServices& provisioning);

}  // namespace vesk::session_commands
