#pragma once
// The road of a browser command: standard-input steps, refusals, the safety policies, the
// request, the call to the session (with the auto-launch of the profile "Default") and the
// printed result or extension error.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "command_gate/command_gate.h"
#include "error/error.h"
#include "output/outcome.h"
#include "output/warnings.h"
#include "session_call/provisioning.h"
#include "session_call/session_call.h"

namespace vesk::pipeline {

/// For `auth save ... --password-stdin` (options may stand before the "save"): reads standard
/// input and puts "--password" and the text (trailing CR and LF removed) in place of the first
/// "--password-stdin".
Result<void> read_auth_password_stdin(std::vector<std::string>& words);

/// The checks before a browser command's request is built: unavailable and unrecognised command
/// words, then the policy steps (`check_command`) with every sub-command and every URL its words
/// navigate to judged. A refusal is reported (with `plain`: the JSON switch and ignored flags) and
/// ends the command, as does a stop for confirmation.
Step<CheckedCommand> check_browser_command(std::span<const std::string> words,
                                           const PendingConfirmationTarget& target,
                                           const PolicyFlags& flags, const OutputMode& plain);

/// Builds the request of a checked command (its words, the policies' contexts, the colour scheme)
/// and sends it to the target; the default target launches "Default" when no extension answers
/// and is called once more. Errors are reported with `output`, except the request's and the
/// prune's before the launch.
Step<SessionReply> send_checked_command(ProvisioningServices& provisioning,
                                        const PendingConfirmationTarget& target,
                                        std::span<const std::string> words,
                                        const CheckedCommand& checked,
                                        const std::optional<std::string>& color_scheme,
                                        const OutputMode& output);

/// Runs one browser command. Returns the exit code of an outcome it printed, or an error that
/// nothing printed yet.
Result<int> run_browser_command(const CliCommand::Browser& command,
                                const std::optional<std::string>& color_scheme,
                                std::span<const ConfigWarning> config_warnings,
                                ProvisioningServices& provisioning);

}  // namespace vesk::pipeline
