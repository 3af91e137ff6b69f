// Launching Firefox when a command needs a browser.

#include "firefox_provisioning.h"
#include "launch_command/auto_launch.h"
#include "launch_command/launch_profile.h"

namespace vesk::handlers {

std::optional<std::string> FirefoxProvisioning::auto_launch_url(
    std::span<const std::string> words) {
  return vesk::auto_launch_url(words);
}

Result<LaunchOutcome> FirefoxProvisioning::launch_profile(const LaunchRequest& request) {
  return vesk::launch_profile(request);
}

}  // namespace vesk::handlers
