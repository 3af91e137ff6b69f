#pragma once
// The road of a browser command: standard-input steps, refusals, the safety policies, the
// request, the call to the session (with the auto-launch of the profile "Default") and the
// printed result or extension error.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "error/error.h"
#include "output/warnings.h"
#include "session_call/provisioning.h"

namespace vesk::pipeline {

/// For `auth save ... --password-stdin`: reads standard input and puts "--password" and the
/// text (trailing CR and LF removed) in place of the first "--password-stdin".
Result<void> read_auth_password_stdin(std::vector<std::string>& words);

/// Runs one browser command. Returns the exit code of an outcome it printed, or an error that
/// nothing printed yet.
Result<int> run_browser_command(const CliCommand::Browser& command,
                                const std::optional<std::string>& color_scheme,
                                std::span<const ConfigWarning> config_warnings,
                                ProvisioningServices& provisioning);

}  // namespace vesk::pipeline
