#include "launch_command/launch_profile.h"

#include "launch/firefox_launch.h"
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

}  // namespace vesk
