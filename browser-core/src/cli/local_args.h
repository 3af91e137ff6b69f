#pragma once
// Grammars of the words after a local command word (setup, launch, state save, upload, ...).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command.h"
#include "error/error.h"

namespace vesk::cli {

using Words = std::vector<std::string>;

/// What the global flags before the command word gave; the grammars copy what their variant
/// carries.
struct GlobalFlags {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  PolicyFlags policy;
  bool json = false;
};

/// Removes every word exactly "--json"; sets `json` when one was removed (never clears it).
void strip_json_flag(Words& words, bool& json);

/// `upload <target> <file>...`.
Result<UploadArgs> parse_upload_args(const Words& words);
/// `download <target> <path> [--timeout <ms>]`.
Result<DownloadArgs> parse_download_args(const Words& words);
/// `wait --download [<path>] [--timeout <ms>]`.
Result<WaitDownloadArgs> parse_wait_download_args(const Words& words);
/// `state show <path-or-name>`; "--json" sets `json`.
Result<std::string> parse_state_show_args(const Words& words, bool& json);

// The grammars of each local command word; `words` are the words after it.
Result<CliCommand> parse_status_command(Words words, GlobalFlags globals);
Result<CliCommand> parse_doctor_command(std::string_view command_word, const Words& words,
                                        GlobalFlags globals);
Result<CliCommand> parse_setup_command(const Words& words);
Result<CliCommand> parse_install_command(const Words& words);
Result<CliCommand> parse_launch_command(const Words& words, GlobalFlags globals);
Result<CliCommand> parse_profiles_command(Words words, GlobalFlags globals);
Result<CliCommand> parse_skills_command(Words words, GlobalFlags globals);
Result<CliCommand> parse_session_command(Words words, GlobalFlags globals);
Result<CliCommand> parse_confirmation_command(std::string_view command_word, Words words,
                                              GlobalFlags globals);
Result<CliCommand> parse_upload_command(Words words, GlobalFlags globals);
Result<CliCommand> parse_download_command(Words words, GlobalFlags globals);
Result<CliCommand> parse_wait_download_command(Words words, GlobalFlags globals);
/// `words` start with the sub-command (save, load, inspect, list, show, rename, clear, clean);
/// every "--json" among them has already been removed into `globals.json`.
Result<CliCommand> parse_state_command(Words words, GlobalFlags globals);

}  // namespace vesk::cli
