#pragma once
// Identifiers and limits shared by the two programs, setup and the doctor.

#include <cstddef>
#include <string_view>

namespace vesk {

/// The native-messaging host name registered with Firefox (manifest name and file stem).
inline constexpr std::string_view kNativeHostName = "dev.vesk.browser_host";
/// The identifier of the browser extension allowed to start the host.
inline constexpr std::string_view kExtensionId = "browser-bridge@vesk.dev";
/// The largest native-messaging frame body, in both directions: a pipe request the host forwards
/// must fit one.
inline constexpr size_t kMaxNativeMessageBytes = 1'048'576;
/// The profile id of a session whose extension has not said hello yet: every new session has it,
/// so it names no profile.
inline constexpr std::string_view kPendingProfileId = "pending";
/// The variable through which a launch tells the host that its Firefox starts which launch it
/// belongs to; the host writes it into its session file as "launchId".
inline constexpr std::string_view kLaunchIdVariable = "VESK_BROWSER_LAUNCH_ID";

}  // namespace vesk
