#pragma once
// Configuration files and environment defaults, merged into the argument list as flags placed in
// front of the user's own words.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "output/warnings.h"

namespace vesk::cli {

/// The argument list the parser reads, and the optional files that were read but not used.
struct ConfigArgs {
  std::vector<std::string> args;
  std::vector<ConfigWarning> warnings;
};

/// Merges the user file (~/.corvane/config.json), the project file (./corvane.json), the file
/// named by CORVANE_CONFIG and the --config file, then the session environment default, into
/// `args` (the program's arguments without its name).
Result<ConfigArgs> load_config_args(std::vector<std::string> args);

/// `load_config_args` with the user and project paths and CORVANE_CONFIG's trimmed value given.
Result<ConfigArgs> merge_config_args(std::vector<std::string> args,
                                     const std::optional<std::filesystem::path>& user_path,
                                     const std::optional<std::filesystem::path>& project_path,
                                     const std::optional<std::string>& env_path);

/// A configuration file and the text its messages show for it.
struct ConfigPath {
  std::filesystem::path path;
  std::string shown;

  /// A path the program built: shown in the platform's own form.
  static ConfigPath built(std::filesystem::path path);
  /// A path the user gave (CORVANE_CONFIG, --config): shown exactly as given.
  static ConfigPath given(std::string_view text);
};

/// Copies the top-level members of one file into `map` (later files replace earlier keys).
/// An optional file that cannot be read is skipped; one that is malformed adds a warning.
Result<void> load_config_file(const std::optional<ConfigPath>& file, bool required,
                              nlohmann::json& map, std::vector<ConfigWarning>& warnings);

/// `load_config_file` from the point where the file's bytes have been read.
Result<void> merge_config_text(std::string_view bytes, const ConfigPath& file, bool required,
                               nlohmann::json& map, std::vector<ConfigWarning>& warnings);

/// The flags the configuration map contributes, given the user's arguments.
std::vector<std::string> config_flags(const nlohmann::json& map,
                                      const std::vector<std::string>& args);

/// The text a configuration value gives a flag: numbers as JSON text, non-blank strings as they
/// are, arrays as their elements' texts joined by ","; nullopt otherwise.
std::optional<std::string> config_value_text(const nlohmann::json& value);

/// The variable's value trimmed of Unicode White_Space; nullopt when unset, not Unicode or blank.
std::optional<std::string> trimmed_env_var(std::string_view name);

/// Appends the session default of CORVANE_SESSION_NAME, CORVANE_PROFILE or CORVANE_SESSION
/// (first set one) unless `args` or `out` already name a session or profile.
void session_env_flags(std::vector<std::string>& out, const std::vector<std::string>& args);

}  // namespace vesk::cli
