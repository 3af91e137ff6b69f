#include "session_call/provisioning.h"

#include "profiles/profile_name.h"
#include "state_file/display_url.h"

namespace vesk {
namespace {

ProvisioningServices g_base_services;
ProvisioningServices* g_services = nullptr;

}  // namespace

Result<void> ProvisioningServices::validate_profile_name(std::string_view name) {
  return vesk::validate_profile_name(name);
}

Result<std::optional<SessionInfo>> ProvisioningServices::find_profile_session(
    std::string_view name) {
  if (auto ok = validate_profile_name(name); !ok) return fail(std::move(ok.error()));
  // Only a launch writes the launcher record that ties a profile to a session.
  return std::optional<SessionInfo>();
}

std::optional<std::string> ProvisioningServices::auto_launch_url(std::span<const std::string>) {
  return std::nullopt;
}

Result<SessionInfo> ProvisioningServices::launch_profile(const LaunchRequest&) {
  return fail(launch_unavailable_error());
}

Result<std::string> ProvisioningServices::launch_profile_for_state_load(std::string_view,
                                                                        std::string_view) {
  return fail(launch_unavailable_error());
}

Result<void> ProvisioningServices::annotate_session_profiles(std::vector<SessionInfo>&) {
  return {};
}

std::string ProvisioningServices::display_url(std::string_view url) {
  return vesk::display_url(url);
}

Error launch_unavailable_error() {
  return Error("launching Firefox is not available in this build yet");
}

ProvisioningServices& provisioning_services() {
  return g_services != nullptr ? *g_services : g_base_services;
}

void set_provisioning_services(ProvisioningServices* services) { g_services = services; }

}  // namespace vesk
