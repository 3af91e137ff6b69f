#pragma once
// Command handlers that the top-level run dispatches to. A handler prints its outcome and returns
// the exit code, or returns an error that nothing printed yet; only the program's entry ends the
// process.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli_command.h"
#include "error/error.h"
#include "output/warnings.h"
#include "session_call/provisioning.h"

namespace vesk::handlers {

/// The subsystems that handlers reach through interfaces. The program's entry builds them once
/// and hands every handler this context; tests pass fakes the same way.
struct Services {
  ProvisioningServices& provisioning;
};

/// The browser-command pipeline. Prints the configuration warnings after a successful result;
/// returns the exit code of a refusal it printed, or an error that nothing printed yet.
Result<int> run_browser_pipeline(const CliCommand::Browser& command,
                                 const std::optional<std::string>& color_scheme,
                                 std::span<const ConfigWarning> config_warnings,
                                 const Services& services);
/// `--state <path> <browser command...>`.
Result<int> run_with_state_preload(const CliCommand::StatePreload& command,
                                   const std::optional<std::string>& color_scheme,
                                   const Services& services);

Result<int> run_status(const CliCommand::Status& command, const Services& services);
Result<int> run_doctor(const CliCommand::Doctor& command, const Services& services);
Result<int> run_launch(const CliCommand::Launch& command, const Services& services);
/// `setup` / `install` (the deprecation line of --windows is already printed).
Result<int> run_setup(const CliCommand::Setup& command, const Services& services);
Result<int> run_profiles(const CliCommand::Profiles& command, const Services& services);
Result<int> run_session_list(const CliCommand::SessionList& command, const Services& services);
Result<int> run_session_attach(const CliCommand::SessionAttach& command,
                               const Services& services);
Result<int> run_session_cleanup(const CliCommand::SessionCleanup& command,
                                const Services& services);
Result<int> run_download(const CliCommand::Download& command, const Services& services);
Result<int> run_wait_download(const CliCommand::WaitDownload& command, const Services& services);
Result<int> run_upload(const CliCommand::Upload& command, const Services& services);
Result<int> run_state_save(const CliCommand::StateSave& command, const Services& services);
Result<int> run_state_load(const CliCommand::StateLoad& command, const Services& services);
Result<int> run_state_inspect(const CliCommand::StateInspect& command, const Services& services);
Result<int> run_state_list(const CliCommand::StateList& command, const Services& services);
Result<int> run_state_show(const CliCommand::StateShow& command, const Services& services);
Result<int> run_state_rename(const CliCommand::StateRename& command, const Services& services);
Result<int> run_state_clear(const CliCommand::StateClear& command, const Services& services);
Result<int> run_state_clean(const CliCommand::StateClean& command, const Services& services);
/// `confirm <id>`: consumes the record, judges it again and runs the replay its kind owns.
Result<int> run_confirm(const CliCommand::Confirm& command, const Services& services);
Result<int> run_deny(const CliCommand::Deny& command, const Services& services);

}  // namespace vesk::handlers
