#pragma once
// Bringing up a browser session for one managed profile: a host of the browser its own launcher
// record names, once that host has answered, or Firefox started on the profile with the extension loaded (through the web-ext tool
// that npx runs, or directly with the packed extension installed), then awaited until the
// extension has connected and the host has published a new session.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "launch/launch_types.h"

namespace vesk {

/// Refuses a start URL that Firefox or web-ext would read as an option (one that opens a
/// remote-control port, say): one beginning with "-", and on Windows also "/" ("/name",
/// "/name:value"): "invalid_args: start URL `{url}` begins with `{character}` and would be read
/// as an option".
Result<void> check_start_url(const std::optional<std::string>& url);

/// What a launch prints on standard error while it waits, when that is a terminal: "Starting
/// Firefox profile {name}; the first start can take a minute; log: {log}".
std::string launch_wait_notice(std::string_view profile_name, const std::filesystem::path& log);

/// What a launch prints on standard error while it waits for another launch of the profile, when
/// that is a terminal: "Waiting for another launch of Firefox profile {name} to finish; log:
/// {log}".
std::string launch_lock_wait_notice(std::string_view profile_name,
                                    const std::filesystem::path& log);

/// What a launch prints on standard error, when that is a terminal, while it waits for a close
/// of the profile's browser: "Waiting for a close of Firefox profile {name} to finish; log:
/// {log}".
std::string close_wait_notice(std::string_view profile_name, const std::filesystem::path& log);

/// How often a launch looks for the new session, and how long it gives a recorded launcher that
/// it ended to go. The wait for the session itself is `launch_timeout`.
struct LaunchWaits {
  uint64_t poll_ms = 500;
  uint64_t after_terminate_ms = 250;
};

/// Reuses a host of the browser that the profile's own launcher record names, once it has
/// answered, or starts Firefox and waits for its new session. The started process is detached
/// and outlives us; a later launch of the profile ends it, with what it started, only when its
/// browser never connected or neither holds the profile nor answers any more
/// (`find_recorded_browser`), and only when it is the process the launcher record describes.
/// `check_start_url` comes first, before anything is done. From the profile's folders to the new
/// session (or the failure) the launch holds the profile's launch lock; another launch of the
/// profile, or a close of its browser (`ClosingBrowser`), holds it as well, and the launch waits
/// for it within its own time-out, else fails with "timed out waiting for vesk-browser extension
/// session; another launch of profile {name} still holds {lock}; check {log}". A browser that
/// its record marks as told to close is never reused: the launch waits, within the same
/// time-out, until it has gone (`await_browser_gone`) and then starts anew. A launch that such a
/// browser, or the close that holds the lock, outlives fails with "timed out waiting for
/// vesk-browser extension session; the browser of profile {name} is still closing; check {log}",
/// and tells a terminal while it waits (`close_wait_notice`). A name that
/// differs only in letter case from an existing profile is refused where file names ignore case,
/// before the folders are made and again once the lock is held (where both cases name one lock
/// file). While it waits for the session it tells a terminal on standard error
/// (`launch_wait_notice`).
Result<LaunchOutcome> launch_firefox_profile(const LaunchRequest& request, LaunchWaits waits = {});

/// "vesk-browser {launched|reused} Firefox profile {name}\nSession: {id}\nProfile path: {path}\n
/// Launcher PID: {pid}\nLog: {log}" (no newline at the end).
std::string launch_outcome_text(const LaunchOutcome& outcome);

}  // namespace vesk
