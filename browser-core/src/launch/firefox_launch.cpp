#include "launch/firefox_launch.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "download_staging/prune_downloads.h"
#include "encoding/uuid.h"
#include "firefox_discovery/firefox_discovery.h"
#include "fileio/fs_context.h"
#include "fileio/stale_temporaries.h"
#include "launch/closed_browser.h"
#include "launch/extension_source.h"
#include "launch/firefox_profile_lock.h"
#include "launch/recorded_browser.h"
#include "launch/start_command.h"
#include "launch/launch_settings.h"
#include "launcher_record/launcher_record.h"
#include "platform/file_lock.h"
#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/profile_lock.h"
#include "profiles/managed_profiles.h"
#include "profiles/profile_name.h"
#include "profiles/profile_paths.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "startup_prefs/startup_prefs.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Where one profile's files live.
struct ProfileFiles {
  fs::path data_dir;
  fs::path profile_dir;   // the Firefox profile
  fs::path metadata_dir;  // our files about it
  fs::path record;
  fs::path log;
};

Result<ProfileFiles> profile_files(std::string_view name) {
  auto data = data_dir();
  if (!data) return fail(std::move(data.error()));
  auto profile = firefox_profile_dir(*data, name);
  if (!profile) return fail(std::move(profile.error()));
  auto metadata = profile_metadata_dir(*data, name);
  if (!metadata) return fail(std::move(metadata.error()));
  auto record = launcher_metadata_path(*data, name);
  if (!record) return fail(std::move(record.error()));
  auto log = launch_log_path(*data, name);
  if (!log) return fail(std::move(log.error()));
  return ProfileFiles{std::move(*data), std::move(*profile), std::move(*metadata),
                      std::move(*record), std::move(*log)};
}

LaunchOutcome outcome_of(SessionInfo session, const LaunchRequest& request,
                         const ProfileFiles& files, uint32_t pid, bool reused) {
  return LaunchOutcome{std::move(session), request.profileName, files.profile_dir, files.log, pid,
                       reused};
}

Result<void> check_launch_name_case(std::string_view name) {
  auto data = data_dir();
  if (!data) return fail(std::move(data.error()));
  return check_profile_name_case(*data, name);
}

// A deadline `ms` after `start` on the monotonic clock, the clock's end where it cannot say it.
uint64_t deadline_after(uint64_t start, uint64_t ms) {
  return start > UINT64_MAX - ms ? UINT64_MAX : start + ms;
}

// Whether the profile's record says that its browser was told to close.
bool browser_closing(const ProfileFiles& files, std::string_view name) {
  auto record = read_profile_launcher_record(files.record, name);
  return record && *record && (*record)->closing;
}

// The failure of a launch that its profile's closing browser outlived.
std::string still_closing_text(std::string_view name, const ProfileFiles& files) {
  return "timed out waiting for vesk-browser extension session; the browser of profile " +
         std::string(name) + " is still closing; check " + platform::path_to_utf8(files.log);
}

void notify_close_wait(std::string_view name, const ProfileFiles& files) {
  if (platform::stderr_is_terminal()) {
    (void)platform::write_stderr(close_wait_notice(name, files.log) + "\n");
  }
}

// The profile's launch lock, waited for at most `timeout_ms`; none where its file cannot be made
// for want of access (a read-only metadata folder), which leaves the launch as it was before
// launches took the lock. Its holder is a close of the profile's browser, or a launch, which may
// be waiting for such a close, when the record is marked closing; else another launch.
Result<std::optional<platform::FileLock>> lock_profile_launch(std::string_view name,
                                                              const ProfileFiles& files,
                                                              uint64_t timeout_ms) {
  auto path = launch_lock_path(files.data_dir, name);
  if (!path) return fail(std::move(path.error()));
  auto lock = platform::lock_file_exclusive(*path, timeout_ms, [&] {
    if (browser_closing(files, name)) {
      notify_close_wait(name, files);
    } else if (platform::stderr_is_terminal()) {
      (void)platform::write_stderr(launch_lock_wait_notice(name, files.log) + "\n");
    }
  });
  if (!lock) {
    const uint32_t code = lock.error().os_code();
    if (code == platform::kAccessDenied || code == platform::kWriteProtect) {
      return std::optional<platform::FileLock>();
    }
    return fail(std::move(lock.error()).context("failed to lock " + platform::path_to_utf8(*path)));
  }
  if (!*lock) {
    if (browser_closing(files, name)) return fail(still_closing_text(name, files));
    return fail("timed out waiting for vesk-browser extension session; another launch of profile " +
                std::string(name) + " still holds " + platform::path_to_utf8(*path) + "; check " +
                platform::path_to_utf8(files.log));
  }
  return lock;
}

// The outcome of reusing `session`, the record brought up to date with it.
LaunchOutcome reuse(SessionInfo session, LauncherMetadata& record, const LaunchRequest& request,
                    const ProfileFiles& files) {
  session.profileName = record.profileName;
  if (adopt_session(record, session)) (void)write_launcher_metadata(files.record, record);
  return outcome_of(std::move(session), request, files, record.launcherPid, true);
}

// The failure that leaves the profile's browser be: naming the recorded launcher while it runs,
// else the process that holds the profile, where the system names it.
std::string running_launcher_text(const LaunchRequest& request, const ProfileFiles& files,
                                  const LauncherMetadata& record, bool launcher_runs,
                                  std::optional<uint32_t> holder) {
  const std::string log = platform::path_to_utf8(files.log);
  if (launcher_runs) {
    return "profile " + request.profileName + " appears to be running under launcher PID " +
           std::to_string(record.launcherPid) +
           ", but no live vesk-browser session was found; close that Firefox/web-ext instance "
           "or check " +
           log;
  }
  const std::string firefox =
      holder ? "Firefox process " + std::to_string(*holder) : std::string("a Firefox process");
  return "profile " + request.profileName + " is held by " + firefox +
         ", but no live vesk-browser session was found; close that Firefox or check " + log;
}

// What `find_recorded_browser` makes of the browser of the profile's own record, given
// `listed`, the session files as they were before stale ones were pruned: the outcome of reusing
// a host of it, or the failure that leaves it be. A browser told to close is awaited until
// `deadline`, never reused. None: go on and start.
Result<std::optional<LaunchOutcome>> reuse_recorded_session(const LaunchRequest& request,
                                                            const ProfileFiles& files,
                                                            const std::vector<SessionInfo>& listed,
                                                            uint64_t after_terminate_ms,
                                                            uint64_t deadline) {
  auto read = read_profile_launcher_record(files.record, request.profileName);
  if (!read) return fail(std::move(read.error()));
  if (!*read) return std::optional<LaunchOutcome>();
  LauncherMetadata& record = **read;

  if (record.closing) {
    // Told to close: it goes, whatever its hosts still answer meanwhile.
    notify_close_wait(request.profileName, files);
    if (!await_browser_gone(record, files.profile_dir, deadline)) {
      return fail(still_closing_text(request.profileName, files));
    }
    remove_launcher_record(files.record, record);
    return std::optional<LaunchOutcome>();
  }
  RecordedBrowser browser = find_recorded_browser(record, listed, files.profile_dir);
  switch (browser.step) {
    case RecordedBrowser::Step::kReuse:
      return reuse(std::move(*browser.host), record, request, files);
    case RecordedBrowser::Step::kLeaveBe:
      return fail(running_launcher_text(request, files, record, browser.launcher.has_value(),
                                        browser.holder));
    case RecordedBrowser::Step::kEnd: {
      // With what it started: npx's node or cmd.exe alone would leave web-ext and Firefox
      // holding the profile.
      const uint64_t until = platform::monotonic_ms() + after_terminate_ms;
      browser.launcher->end_tree();
      if (!browser.launcher->wait_ended(after_terminate_ms)) {
        return fail(running_launcher_text(request, files, record, true, std::nullopt));
      }
      // Its Firefox lets go of the profile as it ends, which may come a moment after.
      const platform::ProfileLock lock = wait_for_free_profile(files.profile_dir, until);
      if (lock.held) {
        return fail(running_launcher_text(request, files, record, false, lock.holder));
      }
      break;
    }
    case RecordedBrowser::Step::kStartAnew:
      break;
  }
  remove_launcher_record(files.record, record);
  return std::optional<LaunchOutcome>();
}

std::set<std::string> session_ids(const std::vector<SessionInfo>& sessions) {
  std::set<std::string> ids;
  for (const auto& s : sessions) ids.insert(s.sessionId);
  return ids;
}

// The sessions of this launch's browser that were not among `before`, latest focus first.
// Launches of other profiles wait at the same time, and the user's own Firefox may connect
// meanwhile: only the launch id that our launcher handed on tells our browser's session apart.
std::vector<SessionInfo> keep_new_sessions(std::vector<SessionInfo> sessions,
                                           const std::set<std::string>& before,
                                           const std::string& launch_id) {
  std::erase_if(sessions, [&](const SessionInfo& s) {
    return before.contains(s.sessionId) || s.launchId != launch_id;
  });
  std::ranges::stable_sort(sessions, [](const SessionInfo& a, const SessionInfo& b) {
    return a.lastFocusedAt > b.lastFocusedAt;
  });
  return sessions;
}

Result<platform::Process> start_launch(const StartCommand& command, bool xpi_mode,
                                       const platform::OsFile& log, const std::string& launch_id) {
  auto error_log = log.duplicate();
  if (!error_log) return fail(std::move(error_log.error()));
  platform::ProcessOptions o;
  o.program = command.program;
  o.args = command.args;
  o.cwd = command.cwd;
  o.env = {{std::string(kLaunchIdVariable), launch_id}};
  o.std_in = platform::Stdio::null();
  o.std_out = platform::Stdio::to_file(log);
  o.std_err = platform::Stdio::to_file(*error_log);
  o.detached = true;
  o.no_window = true;
  o.launcher_tree = true;
  Result<platform::Process> started;
  if (xpi_mode) {
    started = platform::start_process(o);
  } else if (!command.program.is_absolute()) {
    // npx was found nowhere it may be taken from; the system would search the working folder.
    started = fail(platform::os_error(platform::kFileNotFound));
  } else {
    const StartCommand run = npx_invocation(command);
    o.program = run.program;
    o.args = run.args;
    started = platform::start_process(o);
  }
  if (started) return started;
  const std::string what = xpi_mode ? "failed to start Firefox directly with " +
                                          platform::path_to_utf8(command.program) +
                                          "; check Firefox path and signed XPI setup"
                                    : "failed to start web-ext with " +
                                          platform::path_to_utf8(command.program) +
                                          "; make sure Node.js/npm are installed";
  return fail(std::move(started.error()).context(what));
}

// Waits for a session of the started browser that did not exist before the start, while the
// started process runs.
Result<SessionInfo> await_new_session(platform::Process& process, bool xpi_mode,
                                      const std::set<std::string>& before,
                                      const std::string& launch_id, const fs::path& log,
                                      uint64_t poll_ms) {
  const uint64_t timeout = launch_timeout(xpi_mode);
  const uint64_t start = platform::monotonic_ms();
  const uint64_t deadline = deadline_after(start, timeout);
  while (platform::monotonic_ms() < deadline) {
    auto exited = process.wait(0);
    if (!exited) return fail(std::move(exited.error()));
    if (*exited) {
      return fail(std::string(xpi_mode ? "Firefox" : "web-ext") +
                  " exited before vesk-browser connected (status: " + exit_status_text(**exited) +
                  "); check " + platform::path_to_utf8(log));
    }
    auto cleaned = cleanup_stale_sessions(now_ms());
    if (!cleaned) return fail(std::move(cleaned.error()));
    auto fresh = keep_new_sessions(std::move(cleaned->liveSessions), before, launch_id);
    if (!fresh.empty()) return std::move(fresh.front());
    platform::sleep_ms(poll_ms);
  }
  return fail("timed out waiting for vesk-browser extension session; check " +
              platform::path_to_utf8(log));
}

}  // namespace

Result<void> check_start_url(const std::optional<std::string>& url) {
  if (url && !url->empty() &&
      platform::firefox_option_prefixes().find(url->front()) != std::string_view::npos) {
    return fail("invalid_args: start URL `" + *url + "` begins with `" + url->substr(0, 1) +
                "` and would be read as an option");
  }
  return {};
}

std::string launch_wait_notice(std::string_view profile_name, const std::filesystem::path& log) {
  return "Starting Firefox profile " + std::string(profile_name) +
         "; the first start can take a minute; log: " + platform::path_to_utf8(log);
}

std::string launch_lock_wait_notice(std::string_view profile_name,
                                    const std::filesystem::path& log) {
  return "Waiting for another launch of Firefox profile " + std::string(profile_name) +
         " to finish; log: " + platform::path_to_utf8(log);
}

std::string close_wait_notice(std::string_view profile_name, const std::filesystem::path& log) {
  return "Waiting for a close of Firefox profile " + std::string(profile_name) +
         " to finish; log: " + platform::path_to_utf8(log);
}

Result<LaunchOutcome> launch_firefox_profile(const LaunchRequest& request, LaunchWaits waits) {
  if (auto ok = check_start_url(request.url); !ok) return fail(std::move(ok.error()));
  if (auto ok = ensure_session_dirs(); !ok) return fail(std::move(ok.error()));
  if (auto ok = validate_profile_name(request.profileName); !ok) return fail(std::move(ok.error()));
  if (auto ok = check_launch_name_case(request.profileName); !ok) {
    return fail(std::move(ok.error()));
  }
  set_firefox_policies();  // where they cannot be written, the prefs in user.js do the same
  auto mode = extension_mode_from_env();
  if (!mode) return fail(std::move(mode.error()));
  const bool xpi_mode = *mode == ExtensionMode::kXpi;
  const bool allow_unsigned = allow_unsigned_xpi_from_env();

  auto files = profile_files(request.profileName);
  if (!files) return fail(std::move(files.error()));
  const auto make_dir = [](const fs::path& dir) {
    return add_create_context(platform::create_dirs(dir), dir);
  };
  if (auto made = make_dir(files->metadata_dir); !made) return fail(std::move(made.error()));
  const uint64_t timeout = launch_timeout(xpi_mode);
  const uint64_t deadline = deadline_after(platform::monotonic_ms(), timeout);
  // One launch of a profile at a time, from the profile's files to its new session: a second
  // one waits here and then finds the first one's session (and leaves its user.js alone while
  // that Firefox starts).
  auto lock = lock_profile_launch(request.profileName, *files, timeout);
  if (!lock) return fail(std::move(lock.error()));
  // Where names ignore case, a launch of this name in another case may have passed the check
  // above at the same time, made the folder in its case and taken this same lock: once one of
  // them holds it, the folder's case decides. The Firefox profile's folder is made only after
  // this, so that both folders keep the case of the one launch that goes on.
  if (auto ok = check_launch_name_case(request.profileName); !ok) {
    return fail(std::move(ok.error()));
  }
  if (auto made = make_dir(files->profile_dir); !made) return fail(std::move(made.error()));
  // First, so that an old empty downloads folder of this profile goes before it is made anew.
  (void)prune_downloads(now_ms());
  auto downloads = ensure_profile_downloads_dir(files->data_dir, request.profileName);
  if (!downloads) return fail(std::move(downloads.error()));
  // Writes of user.js and the launcher record killed before their move left these behind.
  for (const fs::path& dir : {files->profile_dir, files->metadata_dir}) {
    (void)remove_stale_temporaries(dir, now_ms());
  }
  if (auto ok = write_startup_prefs(files->profile_dir, *downloads, xpi_mode, allow_unsigned); !ok) {
    return fail(std::move(ok.error()));
  }
  restrict_dir_acl(files->profile_dir);
  restrict_dir_acl(files->metadata_dir);
  // What the files say before the stale ones go: a stale one may be all that tells that the
  // recorded browser has connected.
  auto listed = list_sessions();
  if (!listed) return fail(std::move(listed.error()));
  (void)cleanup_listed_sessions(*listed, now_ms());

  auto reused =
      reuse_recorded_session(request, *files, *listed, waits.after_terminate_ms, deadline);
  if (!reused) return fail(std::move(reused.error()));
  if (*reused) return std::move(**reused);

  auto existing = list_sessions();
  if (!existing) return fail(std::move(existing.error()));
  const std::set<std::string> before = session_ids(*existing);

  std::optional<fs::path> explicit_firefox;
  if (request.firefoxPath) explicit_firefox = platform::path_from_utf8(*request.firefoxPath);
  const auto firefox = discover_firefox(explicit_firefox);
  if (!firefox) return fail("could not discover Firefox; pass --firefox-path <path>");
  auto source = find_extension_source(xpi_mode);
  if (!source) return fail(std::move(source.error()));
  if (!xpi_mode) *source = absolute_extension_dir(*source);
  auto log = open_launch_log(files->log);
  if (!log) return fail(std::move(log.error()));
  if (xpi_mode) {
    if (auto ok = install_xpi(files->profile_dir, *source); !ok) return fail(std::move(ok.error()));
  }

  const StartCommand command =
      xpi_mode ? xpi_launch_command(*firefox, files->profile_dir, request.url)
               : web_ext_launch_command(npx_command_path(), *source, *firefox, files->profile_dir,
                                        request.url);
  auto launch_id = new_uuid_v4();
  if (!launch_id) return fail(std::move(launch_id.error()));
  auto process = start_launch(command, xpi_mode, *log, *launch_id);
  if (!process) return fail(std::move(process.error()));

  LauncherMetadata record;
  record.profileName = request.profileName;
  record.profilePath = platform::path_to_utf8(files->profile_dir);
  record.firefoxPath = platform::path_to_utf8(*firefox);
  record.extensionSource = platform::path_to_utf8(*source);
  record.launcherPid = process->pid();
  record.startedAt = now_ms();
  record.lastLaunchUrl = request.url;
  record.launcherStart = process->start_stamp();
  record.launchId = *launch_id;
  if (auto ok = write_launcher_metadata(files->record, record); !ok) {
    return fail(std::move(ok.error()));
  }

  if (platform::stderr_is_terminal()) {
    (void)platform::write_stderr(launch_wait_notice(request.profileName, files->log) + "\n");
  }
  auto session =
      await_new_session(*process, xpi_mode, before, *launch_id, files->log, waits.poll_ms);
  if (!session) return fail(std::move(session.error()));
  session->profileName = request.profileName;
  record.sessionId = session->sessionId;
  record.profileId = session->profileId;
  if (auto ok = write_launcher_metadata(files->record, record); !ok) {
    return fail(std::move(ok.error()));
  }
  return outcome_of(std::move(*session), request, *files, record.launcherPid, false);
}

std::string launch_outcome_text(const LaunchOutcome& outcome) {
  return "vesk-browser " + std::string(outcome.reused ? "reused" : "launched") +
         " Firefox profile " + outcome.profileName + "\nSession: " + outcome.session.sessionId +
         "\nProfile path: " + platform::path_to_utf8(outcome.profilePath) +
         "\nLauncher PID: " + std::to_string(outcome.launcherPid) +
         "\nLog: " + platform::path_to_utf8(outcome.logPath);
}

}  // namespace vesk
