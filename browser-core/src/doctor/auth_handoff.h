#pragma once
// How a user hands a login over to a managed profile: sign in once in the profile's own Firefox,
// whose profile folder keeps it. Nothing here reads cookies, passwords or tokens.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk {

struct AuthHandoffStatus {
  bool supported = true;
  std::string mode = "persistent_firefox_profile";
  std::string profileName;
  bool profileExists = false;  ///< the profile folder's metadata can be read
  std::filesystem::path profilePath;
  std::string loginState = "not_inspected";
  bool secretsInspected = false;
  std::string guidance;
  bool operator==(const AuthHandoffStatus&) const = default;
};

/// The status of the profile `profile_name` (a usable profile name) under `data_dir`.
AuthHandoffStatus auth_handoff_status(const std::filesystem::path& data_dir,
                                      std::string_view profile_name);

/// The status of the profile "Default"; fails only when the data directory cannot be located.
Result<AuthHandoffStatus> default_auth_handoff();

/// "Auth handoff: profile {name} is available|not created yet; Firefox can reuse login state
/// from {path}. ..." (one line).
std::string auth_handoff_text(const AuthHandoffStatus& status);

/// The status as a record (keys in declared order). Fails with "path contains invalid UTF-8
/// characters" when the profile path is not Unicode.
Result<nlohmann::ordered_json> auth_handoff_record(const AuthHandoffStatus& status);

/// The status as a generic JSON value (keys ascending); fails as `auth_handoff_record`.
Result<nlohmann::json> auth_handoff_value(const AuthHandoffStatus& status);

/// A path as JSON text; fails with "path contains invalid UTF-8 characters" when it is not
/// Unicode.
Result<std::string> json_path_text(const std::filesystem::path& path);

}  // namespace vesk
