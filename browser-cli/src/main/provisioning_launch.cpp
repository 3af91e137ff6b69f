// Launching Firefox when a command needs a browser.

#include "firefox_provisioning.h"

namespace vesk::handlers {

std::optional<std::string> FirefoxProvisioning::auto_launch_url(std::span<const std::string>) {
  return std::nullopt;
}

Result<LaunchOutcome> FirefoxProvisioning::launch_profile(const LaunchRequest&) {
  return fail(launch_unavailable_error());
}

Result<std::string> FirefoxProvisioning::launch_profile_for_state_load(std::string_view,
                                                                       std::string_view) {
  return fail(launch_unavailable_error());
}

}  // namespace vesk::handlers
