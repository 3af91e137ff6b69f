#pragma once
// Bringing up a browser session for one managed profile: the live session its launcher record
// names, or Firefox started on the profile with the extension loaded (through the web-ext tool
// that npx runs, or directly with the packed extension installed), then awaited until the
// extension has connected and the host has published a new session.

#include <string>

#include "error/error.h"
#include "launch/launch_types.h"

namespace vesk {

/// Reuses the profile's live session, or starts Firefox and waits for its new session. The
/// started process is detached and outlives us; a later launch of the profile ends it only when
/// it still runs without a live session (and is the process the launcher record describes).
/// A start URL that begins with "-" is refused ("invalid_args: ...") before anything is done, so
/// Firefox or web-ext never reads it as an option.
Result<LaunchOutcome> launch_firefox_profile(const LaunchRequest& request);

/// "vesk-browser {launched|reused} Firefox profile {name}\nSession: {id}\nProfile path: {path}\n
/// Launcher PID: {pid}\nLog: {log}" (no newline at the end).
std::string launch_outcome_text(const LaunchOutcome& outcome);

}  // namespace vesk
