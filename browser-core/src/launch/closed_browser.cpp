#include "launch/closed_browser.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "launch/firefox_profile_lock.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "profiles/managed_profiles.h"
#include "profiles/profile_paths.h"
#include "session/data_dir.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// The launcher record of the managed browser the session belongs to, if any.
std::optional<LauncherMetadata> managed_record(const SessionInfo& session) {
  auto records = read_launcher_records();
  if (!records) return std::nullopt;
  for (LauncherMetadata& record : *records) {
    if (record_names_session(record, session)) return std::move(record);
  }
  return std::nullopt;
}

// Removes the record of a browser that has gone, with its mark, unless the record is no longer
// the one awaited, or, where the close does not hold the launch lock (`locked`), a launch of the
// profile is under way (it decides on the record itself).
void forget_closed_launch(const LauncherMetadata& record, const fs::path& data, bool locked) {
  auto path = launcher_metadata_path(data, record.profileName);
  auto lock_path = launch_lock_path(data, record.profileName);
  if (!path || !lock_path) return;
  // Two locks of one file by one process conflict with each other: a close that holds it does
  // not lock it again. Where the lock file cannot be made, as a launch does: without it.
  std::optional<platform::FileLock> own;
  if (!locked) {
    auto lock = platform::try_lock_file_exclusive(*lock_path);
    if (lock && !*lock) return;
    if (lock) own = std::move(*lock);
  }
  auto now = read_profile_launcher_record(*path, record.profileName);
  if (now && *now && **now == record) remove_launcher_record(*path, record);
}

}  // namespace

bool await_browser_gone(const LauncherMetadata& record, const fs::path& profile_dir,
                        uint64_t until) {
  // Not merely its host's pipe: Firefox shuts down, and web-ext lingers, for seconds after that
  // has gone, and a launch meanwhile would find the profile still held.
  if (std::optional<platform::OpenedProcess> launcher = open_recorded_launcher(record)) {
    const uint64_t now = platform::monotonic_ms();
    if (!launcher->wait_ended(until > now ? until - now : 0)) return false;
  }
  return !wait_for_free_profile(profile_dir, until).held;
}

ClosingBrowser::ClosingBrowser(SessionInfo session) : session_(std::move(session)) {
  auto data = data_dir();
  if (!data) return;
  record_ = managed_record(session_);
  if (!record_) return;
  auto lock_path = launch_lock_path(*data, record_->profileName);
  auto path = launcher_metadata_path(*data, record_->profileName);
  if (!lock_path || !path) return;
  record_path_ = std::move(*path);
  auto lock = platform::lock_file_exclusive(*lock_path, kCloseLockWaitMs);
  if (!lock || !*lock) return;
  lock_ = std::move(*lock);
  // A launch that held the lock until now decided on the record meanwhile.
  auto now = read_profile_launcher_record(record_path_, record_->profileName);
  if (!now || !*now || !record_names_session(**now, session_)) {
    record_.reset();
    lock_.reset();
    return;
  }
  record_ = std::move(**now);
  // Before the request goes: the browser may take it and go before its answer is back.
  if (record_->closing) return;
  LauncherMetadata marked = *record_;
  marked.closing = true;
  if (write_launcher_metadata(record_path_, marked)) {
    record_ = std::move(marked);
    took_mark_ = true;
  }
}

ClosingBrowser::~ClosingBrowser() {
  if (!lock_ || !took_mark_) return;
  auto now = read_profile_launcher_record(record_path_, record_->profileName);
  if (!now || !*now || **now != *record_) return;
  LauncherMetadata unmarked = *record_;
  unmarked.closing = false;
  (void)write_launcher_metadata(record_path_, unmarked);
}

std::optional<std::string> ClosingBrowser::wait_for_closed_browser() {
  // Answered: the browser was told to close, and its mark stays for as long as its record does.
  took_mark_ = false;
  const uint64_t start = platform::monotonic_ms();
  std::optional<std::string> not_closed;
  auto data = data_dir();
  if (record_ && data) {
    // A name that names no folder of ours has no browser of ours either.
    auto profile = firefox_profile_dir(*data, record_->profileName);
    if (!profile || await_browser_gone(*record_, *profile, start + kClosedBrowserWaitMs)) {
      forget_closed_launch(*record_, *data, lock_.has_value());
    } else {
      not_closed = record_->profileName;
    }
  }
  // A launch that waited for the lock now finds the profile as the close left it.
  lock_.reset();
  const uint64_t waited = platform::monotonic_ms() - start;
  if (waited < kClosePauseMs) platform::sleep_ms(kClosePauseMs - waited);
  return not_closed;
}

std::string browser_not_closed_text(std::string_view profile_name) {
  return "the browser of profile " + std::string(profile_name) +
         " has not closed yet; it may still answer the next command";
}

}  // namespace vesk
