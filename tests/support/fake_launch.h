#pragma once
// Provisioning services whose launch starts the real host under the fake extension in place of
// Firefox, as a launched Firefox would connect, and hands back the new session.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session_call/provisioning.h"
#include "support/fake_extension_driver.h"

namespace vesk::testing {

/// Every launch brings up one browser of `options` (the last one stays in `browser`). No profile
/// has a session of its own, and nothing else is expected of it.
class FakeLaunch final : public ProvisioningServices {
 public:
  explicit FakeLaunch(FakeExtensionOptions options) : options_(std::move(options)) {}

  Result<std::optional<SessionInfo>> find_profile_session(std::string_view) override {
    return std::optional<SessionInfo>();
  }
  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return std::nullopt;
  }
  Result<LaunchOutcome> launch_profile(const LaunchRequest& request) override {
    launches.push_back(request);
    browser = std::make_unique<FakeExtension>(options_);
    LaunchOutcome outcome;
    outcome.session.sessionId = browser->session_id;
    outcome.profileName = request.profileName;
    return outcome;
  }
  Result<void> annotate_session_profiles(std::vector<SessionInfo>&) override { return {}; }

  std::vector<LaunchRequest> launches;
  std::unique_ptr<FakeExtension> browser;

 private:
  FakeExtensionOptions options_;
};

}  // namespace vesk::testing
