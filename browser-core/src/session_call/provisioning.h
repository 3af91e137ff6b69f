#pragma once
// What calling a session needs of Firefox provisioning: profile lookup and launch. Those services
// live in later modules; session calls reach them through this interface, which the program's
// entry builds once and passes down, and for which tests pass fakes.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "launch/launch_types.h"
#include "session/session_info.h"

namespace vesk {

/// The services of profile management and launch that session calls and session commands use.
class ProvisioningServices {
 public:
  virtual ~ProvisioningServices() = default;

  /// The live session of the managed profile `name` (a valid name), or none when it has none.
  virtual Result<std::optional<SessionInfo>> find_profile_session(std::string_view name) = 0;
  /// The page a browser command opens when it has to start a profile; none when there is none.
  virtual std::optional<std::string> auto_launch_url(std::span<const std::string> words) = 0;
  /// Starts (or reuses) the profile; once its session can be called, returns the outcome.
  virtual Result<LaunchOutcome> launch_profile(const LaunchRequest& request) = 0;
  /// Sets `profileName` of each session from the launcher records.
  virtual Result<void> annotate_session_profiles(std::vector<SessionInfo>& sessions) = 0;
};

}  // namespace vesk
