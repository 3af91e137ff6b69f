// Managed profiles as session calls and listings see them.

#include "firefox_provisioning.h"

namespace vesk::handlers {

Result<std::optional<SessionInfo>> FirefoxProvisioning::find_profile_session(std::string_view) {
  return std::optional<SessionInfo>();
}

Result<void> FirefoxProvisioning::annotate_session_profiles(std::vector<SessionInfo>&) {
  return {};
}

}  // namespace vesk::handlers
