#pragma once
// Bringing up a browser session for one managed profile: the live session its launcher record
// names, or Firefox started on the profile with the extension loaded (through the web-ext tool
// that npx runs, or directly with the packed extension installed), then awaited until the
// extension has connected and the host has published a new session.

#include <optional>
#include <string>

#include "error/error.h"
#include "launch/launch_types.h"

namespace vesk {

/// Refuses a start URL that begins with "-", which Firefox or web-ext would read as an option
/// (one that opens a remote-control port, say): "invalid_args: start URL `{url}` begins with `-`
/// and would be read as an option".
Result<void> check_start_url(const std::optional<std::string>& url);

/// Reuses the profile's live session, or starts Firefox and waits for its new session. The
/// started process is detached and outlives us; a later launch of the profile ends it only when
/// it still runs without a live session (and is the process the launcher record describes).
/// `check_start_url` comes first, before anything is done.
Result<LaunchOutcome> launch_firefox_profile(const LaunchRequest& request);

/// "vesk-browser {launched|reused} Firefox profile {name}\nSession: {id}\nProfile path: {path}\n
/// Launcher PID: {pid}\nLog: {log}" (no newline at the end).
std::string launch_outcome_text(const LaunchOutcome& outcome);

}  // namespace vesk
