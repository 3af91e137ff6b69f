// Managed profiles as session calls and listings see them: through their launcher records.

#include "firefox_provisioning.h"
#include "profiles/managed_profiles.h"

namespace vesk::handlers {

Result<std::optional<SessionInfo>> FirefoxProvisioning::find_profile_session(
    std::string_view name) {
  return vesk::find_profile_session(name);
}

Result<void> FirefoxProvisioning::annotate_session_profiles(std::vector<SessionInfo>& sessions) {
  return vesk::annotate_session_profiles(sessions);
}

}  // namespace vesk::handlers
