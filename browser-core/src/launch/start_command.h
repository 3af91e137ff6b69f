#pragma once
// What a launch starts and how: the program and arguments of each mode, where npx is found and
// how it is run, the launch log, and the folder permissions of a managed profile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "platform/process.h"

namespace vesk {

/// A program to start, its arguments and its working folder (none: ours).
struct StartCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  bool operator==(const StartCommand&) const = default;
};

/// xpi mode: `<firefox> -profile <profile dir> -no-remote -new-instance [-wait-for-browser]
/// [<url>]`, in our folder; "-wait-for-browser" where Firefox would otherwise exit before the
/// browser does (Windows), as the launch watches the process it started.
StartCommand xpi_launch_command(const std::filesystem::path& firefox,
                                 const std::filesystem::path& profile_dir,
                                 const std::optional<std::string>& url);

/// web-ext mode: `<npx> --yes web-ext run --source-dir <extension dir> --firefox <firefox>
/// --firefox-profile <profile dir> --profile-create-if-missing --keep-profile-changes --no-input
/// [--start-url <url>]`, in the extension folder's parent ("." when it has none).
StartCommand web_ext_launch_command(const std::filesystem::path& npx,
                                     const std::filesystem::path& extension_dir,
                                     const std::filesystem::path& firefox,
                                     const std::filesystem::path& profile_dir,
                                     const std::optional<std::string>& url);

/// Where npx is: "C:\Program Files\nodejs\npx.cmd" when it exists, else the first absolute PATH
/// entry holding npx.cmd (the POSIX stand-in: npx), else the bare name, which is never searched
/// for when started (a relative PATH entry or the working folder could hold a planted copy).
std::filesystem::path npx_command_path();

/// How `command` runs when its program is npx: when node.exe and node_modules\npm\bin\npx-cli.js
/// lie beside it, node.exe with npx-cli.js before the arguments, so no command interpreter reads
/// them; otherwise unchanged. The arguments npx gets are the same either way.
StartCommand npx_invocation(StartCommand command);

/// Creates the log's folder (the system's error) and opens the log for shared appending,
/// creating it when missing ("failed to open {path}").
Result<platform::OsFile> open_launch_log(const std::filesystem::path& path);

/// Lets only the current user, LocalSystem and the Administrators into the folder; nothing is
/// done when the user's SID cannot be read, and every failure is ignored.
void restrict_dir_acl(const std::filesystem::path& dir);

/// The extension folder as web-ext gets it: absolute, as web-ext runs in the folder's parent,
/// and without trailing separators (whose "parent" would be the folder itself).
std::filesystem::path absolute_extension_dir(const std::filesystem::path& dir);

/// "exit code N" in decimal, or in lower-case hexadecimal after "0x" when the top bit is set
/// (how Windows reports a crash, such as 0xc0000005). No colon: the redactor would take
/// "code:" for a secret's key.
std::string exit_status_text(uint32_t code);

}  // namespace vesk
