#pragma once
// The launch that every launching path goes through: the native-messaging registration put in
// order first, then Firefox launched (or its live session reused) on the managed profile.

#include <string>
#include <string_view>

#include "error/error.h"
#include "launch/launch_types.h"
#include "session_call/provisioning.h"
#include "setup/native_registration.h"

namespace vesk {

/// True when setup must run before a launch: the host executable is in place but its manifest or
/// registry entry is not. Without the host executable setup could not help.
bool setup_needed_before_launch(const NativeRegistrationStatus& registration);

/// `check_start_url`; `native_registration_status`; setup with the request's Firefox path when
/// `setup_needed_before_launch` (its outcome dropped); then `launch_firefox_profile`. Any error of
/// setup or the launch is returned as it is. Prints nothing.
Result<LaunchOutcome> launch_profile(const LaunchRequest& request);

/// Launches the profile at `url` through `services`, then has its session open `url` (a plain
/// "open" request, no policy contexts) and returns the session's id. A refused "open" is
/// "browser_launch_failed: failed to open saved state URL before load: {code}: {message}" (or
/// "unknown open failure"); the browser stays up. Launch and pipe errors come back unchanged.
Result<std::string> launch_profile_for_state_load(ProvisioningServices& services,
                                                  std::string_view name, std::string_view url);

}  // namespace vesk
