#pragma once
// What calling a session needs of Firefox provisioning and of state files: profile lookup and
// launch. Those services live in later modules; they plug in here through one interface so the
// session calls do not depend on them, and tests can put fakes in their place.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "session/session_info.h"

namespace vesk {

/// What a launch is asked for.
struct LaunchRequest {
  std::string profileName;
  std::optional<std::string> url;          ///< the page to open at start
  std::optional<std::string> firefoxPath;  ///< the Firefox executable; none for auto-launch
  bool operator==(const LaunchRequest&) const = default;
};

/// The services of profile management and launch that session calls and session commands use.
/// The base class is what runs until the real services are installed: it can check names and
/// finds no profile session, and every launch fails with `launch_unavailable_error()`.
class ProvisioningServices {
 public:
  virtual ~ProvisioningServices() = default;

  /// Ok when `name` is a managed profile name; otherwise an "invalid_args:" error.
  virtual Result<void> validate_profile_name(std::string_view name);
  /// The live session of the managed profile, or none when it has none.
  virtual Result<std::optional<SessionInfo>> find_profile_session(std::string_view name);
  /// The page a browser command opens when it has to start a profile; none when there is none.
  virtual std::optional<std::string> auto_launch_url(std::span<const std::string> words);
  /// Starts (or reuses) the profile and returns its live session once it can be called.
  virtual Result<SessionInfo> launch_profile(const LaunchRequest& request);
  /// Launches the profile, opens `url` in it and returns the new session's id.
  virtual Result<std::string> launch_profile_for_state_load(std::string_view name,
                                                            std::string_view url);
  /// Sets `profileName` of each session from the launcher records (none exist without launch).
  virtual Result<void> annotate_session_profiles(std::vector<SessionInfo>& sessions);
  /// The part of `url` before its first "?" or "#".
  virtual std::string display_url(std::string_view url);
};

/// The error of a launch while launching is not built in: plain, and not a launch failure text.
Error launch_unavailable_error();

/// The services in use (the base class until others are installed).
ProvisioningServices& provisioning_services();
/// Installs `services` (not owned; must outlive its use); nullptr restores the base class.
void set_provisioning_services(ProvisioningServices* services);

}  // namespace vesk
