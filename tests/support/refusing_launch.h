#pragma once
// Provisioning services for tests that must not start a browser: no profile has a session, no
// session is annotated, and every launch fails with `refused_launch_error()` (its request kept).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session_call/provisioning.h"

namespace vesk::testing {

inline Error refused_launch_error() { return Error("the test refuses to launch Firefox"); }

class RefusingLaunch final : public ProvisioningServices {
 public:
  Result<std::optional<SessionInfo>> find_profile_session(std::string_view) override {
    return std::optional<SessionInfo>();
  }
  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return std::nullopt;
  }
  Result<LaunchOutcome> launch_profile(const LaunchRequest& request) override {
    refused.push_back(request);
    return fail(refused_launch_error());
  }
  Result<void> annotate_session_profiles(std::vector<SessionInfo>&) override { return {}; }

  std::vector<LaunchRequest> refused;
};

}  // namespace vesk::testing
