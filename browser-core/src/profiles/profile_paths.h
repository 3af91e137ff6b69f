#pragma once
// Where a managed profile's folders and files live under the data directory.

#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// Ok when `name` can name the profile's folders and files: it passes validate_profile_name
/// (whose error is returned), and Windows would not take it for another folder or a device
/// ("Default.", "...", "CON", "nul.txt"), which is "invalid_args: profile name `{name}` cannot
/// name a folder on Windows (...)". Every path below runs this check.
Result<void> check_profile_folder_name(std::string_view name);

/// `<data_dir>\firefox-profiles\<name>`: the Firefox profile directory.
Result<std::filesystem::path> firefox_profile_dir(const std::filesystem::path& data_dir,
                                                  std::string_view name);
/// `<data_dir>\profiles\<name>`: the profile metadata directory.
Result<std::filesystem::path> profile_metadata_dir(const std::filesystem::path& data_dir,
                                                   std::string_view name);
/// `<data_dir>\profiles\<name>\launcher.json`: the launcher record's file.
Result<std::filesystem::path> launcher_metadata_path(const std::filesystem::path& data_dir,
                                                     std::string_view name);
/// `<data_dir>\profiles\<name>\web-ext.log`: the launch log.
Result<std::filesystem::path> launch_log_path(const std::filesystem::path& data_dir,
                                              std::string_view name);
/// `<data_dir>\profiles\<name>\launch.lock`: held by the one launch of the profile under way.
Result<std::filesystem::path> launch_lock_path(const std::filesystem::path& data_dir,
                                               std::string_view name);
/// `<data_dir>\downloads\<name>`: where the browser stages the profile's downloads.
Result<std::filesystem::path> profile_downloads_dir(const std::filesystem::path& data_dir,
                                                    std::string_view name);

}  // namespace vesk
