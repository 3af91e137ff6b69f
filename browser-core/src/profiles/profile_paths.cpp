/*
 * Builds the paths of a managed profile's folders and files under a data directory. Every builder
 * goes through profile_path, which runs check_profile_folder_name first and only then joins
 * `<data_dir>/<folder>/<name>`, so a bad name yields the error and no path. The three file paths
 * sit inside the metadata folder and pass on its error unchanged.
 */
#include "profiles/profile_paths.h"

#include <string>

#include "path_syntax/windows_names.h"
#include "platform/platform.h"
#include "profiles/profile_name.h"

namespace vesk {
namespace {

Result<std::filesystem::path> profile_path(const std::filesystem::path& data_dir,
                                           std::string_view folder, std::string_view name) {
  // The error is moved into a new unexpected because the result types differ: this check returns
  // Result<void>, and the caller gets a path result.
  if (auto ok = check_profile_folder_name(name); !ok) return std::unexpected(std::move(ok.error()));
  // The name has already been checked as UTF-8, and platform::path_from_utf8 turns it into the
  // last path component.
  return data_dir / folder / platform::path_from_utf8(name);
}

}  // namespace

Result<void> check_profile_folder_name(std::string_view name) {
  // The general rules run first, so a name that breaks both sets of rules gets
  // validate_profile_name's message.
  if (auto ok = validate_profile_name(name); !ok) return ok;
  // Both platforms refuse these, so a profile made on one works on the other.
  if (windows_aliases_file_name(name)) {
    return fail("invalid_args: profile name `" + std::string(name) +
                "` cannot name a folder on Windows (it ends in `.` or is a device name such as "
                "CON, NUL, COM1 or LPT1)");
  }
  return {};
}

Result<std::filesystem::path> firefox_profile_dir(const std::filesystem::path& data_dir,
                                                  std::string_view name) {
  return profile_path(data_dir, "firefox-profiles", name);
}

Result<std::filesystem::path> profile_metadata_dir(const std::filesystem::path& data_dir,
                                                   std::string_view name) {
  return profile_path(data_dir, "profiles", name);
}

Result<std::filesystem::path> launcher_metadata_path(const std::filesystem::path& data_dir,
                                                     std::string_view name) {
  auto dir = profile_metadata_dir(data_dir, name);
  // dir already has the path result type, so a failed check is returned as it is.
  if (!dir) return dir;
  return *dir / "launcher.json";
}

Result<std::filesystem::path> launch_log_path(const std::filesystem::path& data_dir,
                                              std::string_view name) {
  auto dir = profile_metadata_dir(data_dir, name);
  if (!dir) return dir;
  return *dir / "web-ext.log";
}

Result<std::filesystem::path> launch_lock_path(const std::filesystem::path& data_dir,
                                               std::string_view name) {
  auto dir = profile_metadata_dir(data_dir, name);
  if (!dir) return dir;
  return *dir / "launch.lock";
}

Result<std::filesystem::path> profile_downloads_dir(const std::filesystem::path& data_dir,
                                                    std::string_view name) {
  return profile_path(data_dir, "downloads", name);
}

}  // namespace vesk
