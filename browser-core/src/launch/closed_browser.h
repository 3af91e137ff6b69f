#pragma once
// After a browser was told to close: the command returns once that browser has gone, launcher
// and all, so that the next command neither hands a closing host a request it will not finish
// nor finds the profile still held by a browser or a launcher on its way out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/session_info.h"

namespace vesk {

/// The least a close waits, whatever it closed.
inline constexpr uint64_t kClosePauseMs = 1'000;
/// The most a close waits for a managed profile's browser to go.
inline constexpr uint64_t kClosedBrowserWaitMs = 10'000;

/// After a "close", "quit" or "exit" that `session` answered with success; `session` is as the
/// command found it before the request went (its file may be gone by now). When a launcher record
/// names the session (`record_names_session`: its id, or its launch id), waits until Firefox has
/// let go of the record's profile (`firefox_profile_lock`) and the record's launcher has ended,
/// and then removes the record and its mark (`remove_launcher_record`), so that the next command
/// starts anew at once; a launch of the profile under way, or a record changed meanwhile, keeps
/// the record. At least `kClosePauseMs`, at most `kClosedBrowserWaitMs`; past that bound the
/// record stays (its browser still runs). For a session of no managed profile, the pause alone.
/// Gives the record's profile name when its browser had not gone by the bound, else none.
std::optional<std::string> wait_for_closed_browser(const SessionInfo& session);

/// What a close says of a browser that had not gone by its bound.
std::string browser_not_closed_text(std::string_view profile_name);

}  // namespace vesk
