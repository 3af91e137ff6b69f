/*
 * Builds the auth handoff status of a profile: the Firefox profile folder, whether its metadata
 * can be read, and the guidance shown to the user. It also renders that status as one text line or
 * as JSON. loginState and secretsInspected keep their struct defaults, since nothing here looks at
 * login data. Both JSON forms come from one template that differs only in the JSON type, ordered
 * or key-sorted, and both fail when the profile path is not valid UTF-8.
 */
#include "doctor/auth_handoff.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "path_syntax/path_syntax.h"
#include "platform/platform.h"
#include "profiles/profile_name.h"
#include "profiles/profile_paths.h"
#include "session/data_dir.h"

namespace vesk {
namespace {

// The Json type decides the key order: ordered_json keeps the assignment order below, json sorts
// the keys.
template <class Json>
Result<Json> auth_handoff_json(const AuthHandoffStatus& s) {
  // The path is converted first, so a non-UTF-8 path fails before any field is written.
  auto path = json_path_text(s.profilePath);
  if (!path) return fail(std::move(path.error()));
  Json value;
  value["supported"] = s.supported;
  value["mode"] = s.mode;
  value["profileName"] = s.profileName;
  value["profileExists"] = s.profileExists;
  value["profilePath"] = std::move(*path);
  value["loginState"] = s.loginState;
  value["secretsInspected"] = s.secretsInspected;
  value["guidance"] = s.guidance;
  return value;
}

}  // namespace

Result<std::string> json_path_text(const std::filesystem::path& path) {
  // Any error from path_text_strict is replaced by the fixed message documented in the header.
  auto text = path_text_strict(path);
  if (!text) return fail("path contains invalid UTF-8 characters");
  return std::move(*text);
}

AuthHandoffStatus auth_handoff_status(const std::filesystem::path& data_dir,
                                      std::string_view profile_name) {
  AuthHandoffStatus status;
  status.profileName = std::string(profile_name);
  // When firefox_profile_dir gives no value, the path falls back to
  // data_dir/"firefox-profiles"/name, so profilePath is always set.
  status.profilePath = firefox_profile_dir(data_dir, profile_name)
                           .value_or(data_dir / "firefox-profiles" /
                                     platform::path_from_utf8(profile_name));
  // True when the path's metadata can be read; whether it is a folder is not checked.
  status.profileExists = platform::file_info(status.profilePath).has_value();
  // The guidance starts with "Use" for an existing profile and "Run" otherwise; the rest of the
  // sentence is the same.
  status.guidance = std::string(status.profileExists ? "Use" : "Run") +
                    " `vesk-browser launch --url <login-url>`, sign in manually in Firefox, then "
                    "reuse the " +
                    status.profileName +
                    " profile. vesk-browser does not inspect cookies, saved passwords, or token "
                    "values.";
  return status;
}

Result<AuthHandoffStatus> default_auth_handoff() {
  // A missing data directory is the only way this can fail.
  auto data = data_dir();
  if (!data) return fail(std::move(data.error()));
  return auth_handoff_status(*data, kDefaultProfileName);
}

std::string auth_handoff_text(const AuthHandoffStatus& status) {
  // Uses path_to_utf8, not the strict conversion, so the text form cannot fail on an odd path.
  return "Auth handoff: profile " + status.profileName + " is " +
         (status.profileExists ? "available" : "not created yet") +
         "; Firefox can reuse login state from " + platform::path_to_utf8(status.profilePath) +
         ". Login state is not inspected, and cookies/passwords/tokens are not read by "
         "vesk-browser.";
}

Result<nlohmann::ordered_json> auth_handoff_record(const AuthHandoffStatus& status) {
  return auth_handoff_json<nlohmann::ordered_json>(status);
}

Result<nlohmann::json> auth_handoff_value(const AuthHandoffStatus& status) {
  return auth_handoff_json<nlohmann::json>(status);
}

}  // namespace vesk
