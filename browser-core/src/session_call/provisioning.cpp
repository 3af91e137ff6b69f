/*
 * Provisioning with nothing behind it: lookups find no profile session and no auto-launch URL, and
 * annotation leaves sessions as they are. Both launch paths fail with the one error that
 * `launch_unavailable_error` builds.
 */
#include "session_call/provisioning.h"

namespace vesk {

Result<std::optional<SessionInfo>> UnavailableProvisioning::find_profile_session(
    std::string_view) {
  // An empty optional, not a failure: to a session call the profile just has no live session.
  return std::optional<SessionInfo>();
}

std::optional<std::string> UnavailableProvisioning::auto_launch_url(
    std::span<const std::string>) {
  return std::nullopt;
}

Result<LaunchOutcome> UnavailableProvisioning::launch_profile(const LaunchRequest&) {
  return fail(launch_unavailable_error());
}

Result<std::string> UnavailableProvisioning::launch_profile_for_state_load(std::string_view,
                                                                           std::string_view) {
  return fail(launch_unavailable_error());
}

Result<void> UnavailableProvisioning::annotate_session_profiles(std::vector<SessionInfo>&) {
  return {};
}

Error launch_unavailable_error() {
  return Error("launching Firefox is not available in this build yet");
}

}  // namespace vesk
