#pragma once
// After a browser was told to close: the command returns once that browser has gone, so that
// the next command does not find its host still answering and hand it a request it will not
// finish.

#include <cstdint>

#include "session/session_info.h"

namespace vesk {

/// The least a close waits, whatever it closed.
inline constexpr uint64_t kClosePauseMs = 1'000;
/// The most a close waits for a managed profile's browser to go.
inline constexpr uint64_t kClosedBrowserWaitMs = 10'000;

/// After a "close", "quit" or "exit" that `session` answered with success. When a launcher
/// record names the session (`record_names_session`), waits until that browser has gone: its
/// launcher has ended, or the session's pipe is gone; at least `kClosePauseMs`, at most
/// `kClosedBrowserWaitMs`. For a session of no managed profile, the pause alone.
void wait_for_closed_browser(const SessionInfo& session);

}  // namespace vesk
