#pragma once
// After a browser was told to close: the command returns once that browser has gone, launcher
// and all, so that the next command neither hands a closing host a request it will not finish
// nor finds the profile still held by a launcher on its way out.

#include <cstdint>

#include "session/session_info.h"

namespace vesk {

/// The least a close waits, whatever it closed.
inline constexpr uint64_t kClosePauseMs = 1'000;
/// The most a close waits for a managed profile's browser to go.
inline constexpr uint64_t kClosedBrowserWaitMs = 10'000;

/// After a "close", "quit" or "exit" that `session` answered with success. When a launcher
/// record names the session (`record_names_session`), waits until that browser's launcher has
/// ended; at least `kClosePauseMs`, at most `kClosedBrowserWaitMs`. For a session of no managed
/// profile, the pause alone.
void wait_for_closed_browser(const SessionInfo& session);

}  // namespace vesk
