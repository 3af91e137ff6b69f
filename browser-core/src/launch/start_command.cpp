/*
 * Builds what a launch starts and the pieces around it. The two launch modes each produce a
 * StartCommand, and web-ext mode takes its program from npx_command_path, whose result
 * npx_invocation may rewrite to run node.exe directly. The remaining functions prepare the launch
 * log, narrow a profile folder's permissions and format a process's exit code for messages.
 */
#include "launch/start_command.h"

#include <cstdio>

#include "firefox_interface/firefox_interface.h"
#include "path_syntax/path_syntax.h"
#include "platform/native_install.h"
#include "platform/platform.h"

namespace vesk {
namespace {

// A missing path, a failed lookup or a folder all give false; only a regular file gives true.
bool is_file(const std::filesystem::path& path) {
  auto info = platform::file_info(path);
  return info && info->kind == platform::FileKind::kFile;
}

}  // namespace

StartCommand xpi_launch_command(const std::filesystem::path& firefox,
                                 const std::filesystem::path& profile_dir,
                                 const std::optional<std::string>& url) {
  StartCommand command{firefox,
                        {std::string(firefox::kProfileArg), platform::path_to_utf8(profile_dir),
                         std::string(firefox::kNoRemoteArg), std::string(firefox::kNewInstanceArg)},
                        std::nullopt};
  // Appended before the url so that the url, when given, stays the last argument.
  if (platform::firefox_exits_before_browser()) {
    command.args.emplace_back(firefox::kWaitForBrowserArg);
  }
  if (url) command.args.push_back(*url);
  return command;
}

StartCommand web_ext_launch_command(const std::filesystem::path& npx,
                                     const std::filesystem::path& extension_dir,
                                     const std::filesystem::path& firefox,
                                     const std::filesystem::path& profile_dir,
                                     const std::optional<std::string>& url) {
  // The working folder is the extension folder's parent: for a bare relative "ext" that parent is
  // empty, so "." is used instead.
  StartCommand command{npx, {}, extension_dir.parent_path()};
  if (command.cwd->empty()) command.cwd = ".";
  auto& args = command.args;
  args.assign(firefox::kWebExtRunArgs.begin(), firefox::kWebExtRunArgs.end());
  args.insert(args.end(), {std::string(firefox::kSourceDirArg), platform::path_to_utf8(extension_dir),
                           std::string(firefox::kFirefoxArg), platform::path_to_utf8(firefox),
                           std::string(firefox::kFirefoxProfileArg),
                           platform::path_to_utf8(profile_dir)});
  args.insert(args.end(), firefox::kWebExtProfileArgs.begin(), firefox::kWebExtProfileArgs.end());
  if (url) {
    args.emplace_back(firefox::kStartUrlArg);
    args.push_back(*url);
  }
  return command;
}

std::filesystem::path npx_command_path() {
  const std::filesystem::path installed = platform::path_from_utf8(firefox::kNpxInstalledPath);
  // On the POSIX stand-in the Windows path is relative, and is never looked for.
  if (installed.is_absolute() && platform::file_info(installed)) return installed;
  const std::filesystem::path name =
      platform::path_from_utf8(platform::native_script_name(firefox::kNpxName));
  // Relative entries are skipped, so only an absolute folder holding a regular file is returned;
  // with PATH unset, the bare name is the answer.
  if (auto list = platform::get_env_text("PATH")) {
    for (const std::string& entry : split_path_list(*list, native_path_syntax())) {
      const std::filesystem::path dir = platform::path_from_utf8(entry);
      if (dir.is_absolute() && is_file(dir / name)) return dir / name;
    }
  }
  return name;
}

StartCommand npx_invocation(StartCommand command) {
  const std::filesystem::path dir = command.program.parent_path();
  const std::filesystem::path node = dir / "node.exe";
  const std::filesystem::path cli = dir / "node_modules" / "npm" / "bin" / "npx-cli.js";
  // A bare program such as "npx" has an empty folder and is left unchanged, as is one lacking
  // either node.exe or npx-cli.js beside it.
  if (dir.empty() || !is_file(node) || !is_file(cli)) return command;
  command.program = node;
  // The script goes first, so node gets npx-cli.js followed by npx's original arguments in their
  // order.
  command.args.insert(command.args.begin(), platform::path_to_utf8(cli));
  return command;
}

Result<platform::OsFile> open_launch_log(const std::filesystem::path& path) {
  // A bare file name has no parent, so no folder is made and the log opens relative to the working
  // folder.
  if (path.has_parent_path()) {
    if (auto made = platform::create_dirs(path.parent_path()); !made) return fail(made.error());
  }
  auto file = platform::open_append_file(path);
  if (!file) {
    return fail(std::move(file.error()).context("failed to open " + platform::path_to_utf8(path)));
  }
  return file;
}

void restrict_dir_acl(const std::filesystem::path& dir) {
  auto sid = platform::current_user_sid();
  if (!sid) return;
  (void)platform::restrict_folder_to_user(dir, *sid);
}

std::filesystem::path absolute_extension_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::absolute(dir, ec);
  // When the path cannot be made absolute, the given path is used as it is.
  if (ec) out = dir;
  while (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

std::string exit_status_text(uint32_t code) {
  // For example, 1 gives "exit code 1" and 0xc0000005 gives "exit code 0xc0000005"; sixteen bytes
  // hold "0x", eight hex digits and the terminator.
  if ((code & 0x80000000u) == 0) return "exit code " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", code);
  return std::string("exit code ") + hex;
}

}  // namespace vesk
