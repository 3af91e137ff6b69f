#pragma once
// What a launch of Firefox is asked for and what it gives back: the vocabulary of the `launch`
// command, the auto-launch of browser commands, the launch before a state load and `status`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/profile_name.h"
#include "session/session_info.h"

namespace vesk {

/// What a launch is asked for.
struct LaunchRequest {
  std::string profileName;                 ///< a managed profile name
  std::optional<std::string> url;          ///< the page to open at start
  std::optional<std::string> firefoxPath;  ///< the Firefox executable; none for auto-launch
  bool operator==(const LaunchRequest&) const = default;
};

/// What a launch gives back.
struct LaunchOutcome {
  /// The live session, whose `profileName` is the profile's name.
  SessionInfo session;
  std::string profileName;             ///< the request's profile name
  std::filesystem::path profilePath;   ///< the Firefox profile directory
  std::filesystem::path logPath;       ///< the launch log
  uint32_t launcherPid = 0;            ///< the process id that the launcher record holds
  bool reused = false;                 ///< an existing live session was reused; nothing started
  bool operator==(const LaunchOutcome&) const = default;
};

}  // namespace vesk
