#pragma once
// The provisioning services this program runs: managed profiles and their sessions
// (provisioning_profiles.cpp) and the launch of Firefox (provisioning_launch.cpp).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session_call/provisioning.h"

namespace vesk::handlers {

class FirefoxProvisioning final : public ProvisioningServices {
 public:
  Result<std::optional<SessionInfo>> find_profile_session(std::string_view name) override;
  std::optional<std::string> auto_launch_url(std::span<const std::string> words) override;
  Result<LaunchOutcome> launch_profile(const LaunchRequest& request) override;
  Result<void> annotate_session_profiles(std::vector<SessionInfo>& sessions) override;
};

}  // namespace vesk::handlers
