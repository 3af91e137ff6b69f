#pragma once
// Identifiers shared by the host, setup and the doctor.

#include <string_view>

namespace vesk {

/// The native-messaging host name registered with Firefox (manifest name and file stem).
inline constexpr std::string_view kNativeHostName = "dev.vesk.browser_host";
/// The identifier of the browser extension allowed to start the host.
inline constexpr std::string_view kExtensionId = "browser-bridge@vesk.dev";

}  // namespace vesk
