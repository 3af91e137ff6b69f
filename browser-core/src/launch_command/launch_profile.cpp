#include "launch_command/launch_profile.h"

#include "extension_commands/extension_commands.h"
#include "ipc/rpc.h"
#include "launch/firefox_launch.h"
#include "session_call/session_call.h"
#include "setup/setup.h"

namespace vesk {

bool setup_needed_before_launch(const NativeRegistrationStatus& registration) {
  return registration.host.ok && (!registration.manifest.ok || !registration.registry.ok);
}

Result<LaunchOutcome> launch_profile(const LaunchRequest& request) {
  // Refused before setup may run, as the launch would refuse it anyway.
  if (auto ok = check_start_url(request.url); !ok) return fail(std::move(ok.error()));
  if (setup_needed_before_launch(native_registration_status())) {
    if (auto done = run_setup(request.firefoxPath); !done) return fail(std::move(done.error()));
  }
  return launch_firefox_profile(request);
}

Result<std::string> launch_profile_for_state_load(ProvisioningServices& services,
                                                  std::string_view name, std::string_view url) {
  auto launched =
      services.launch_profile(LaunchRequest{std::string(name), std::string(url), std::nullopt});
  if (!launched) return fail(std::move(launched.error()));
  auto request = new_command_request(extension::open_request_args(url));
  if (!request) return fail(std::move(request.error()));
  auto reply = call_session(launched->session.sessionId, *request);
  if (!reply) return fail(std::move(reply.error()));
  if (reply->response.ok) return std::move(launched->session.sessionId);
  const auto& error = reply->response.error;
  return fail("browser_launch_failed: failed to open saved state URL before load: " +
              (error ? error->code + ": " + error->message : std::string("unknown open failure")));
}

}  // namespace vesk
