#pragma once
// The launch that every launching path goes through: the native-messaging registration put in
// order first, then Firefox launched (or its live session reused) on the managed profile.

#include "error/error.h"
#include "launch/launch_types.h"
#include "setup/native_registration.h"

namespace vesk {

/// True when setup must run before a launch: the host executable is in place but its manifest or
/// registry entry is not. Without the host executable setup could not help.
bool setup_needed_before_launch(const NativeRegistrationStatus& registration);

/// `check_start_url`; `native_registration_status`; setup with the request's Firefox path when
/// `setup_needed_before_launch` (its outcome dropped); then `launch_firefox_profile`. Any error of
/// setup or the launch is returned as it is. Prints nothing.
Result<LaunchOutcome> launch_profile(const LaunchRequest& request);

}  // namespace vesk
