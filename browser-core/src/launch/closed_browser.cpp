#include "launch/closed_browser.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "launch/firefox_profile_lock.h"
#include "launcher_record/launcher_record.h"
#include "platform/file_lock.h"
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

// Whether the record's browser has gone by the monotonic time `until`: its launcher has ended
// and Firefox has let go of the profile. Not merely its host's pipe: Firefox shuts down, and
// web-ext lingers, for seconds after that has gone, and a launch meanwhile would find the
// profile still held.
bool browser_gone(const LauncherMetadata& record, const fs::path& data, uint64_t until) {
  if (std::optional<platform::OpenedProcess> launcher = open_recorded_launcher(record)) {
    const uint64_t now = platform::monotonic_ms();
    if (!launcher->wait_ended(until > now ? until - now : 0)) return false;
  }
  auto profile = firefox_profile_dir(data, record.profileName);
  return !profile || !wait_for_free_profile(*profile, until).held;
}

// Removes the record of a browser that has gone, with its mark, unless a launch of the profile
// is under way (it decides on the record itself) or the record is no longer the one awaited.
void forget_closed_launch(const LauncherMetadata& record, const fs::path& data) {
  auto path = launcher_metadata_path(data, record.profileName);
  auto lock_path = launch_lock_path(data, record.profileName);
  if (!path || !lock_path) return;
  // Where the lock file cannot be made, as a launch does: without it.
  auto lock = platform::try_lock_file_exclusive(*lock_path);
  if (lock && !*lock) return;
  auto now = read_profile_launcher_record(*path, record.profileName);
  if (now && *now && **now == record) remove_launcher_record(*path, record);
}

}  // namespace

std::optional<std::string> wait_for_closed_browser(const SessionInfo& session) {
  const uint64_t start = platform::monotonic_ms();
  std::optional<std::string> not_closed;
  auto data = data_dir();
  std::optional<LauncherMetadata> record = data ? managed_record(session) : std::nullopt;
  if (record) {
    if (browser_gone(*record, *data, start + kClosedBrowserWaitMs)) {
      forget_closed_launch(*record, *data);
    } else {
      not_closed = std::move(record->profileName);
    }
  }
  const uint64_t waited = platform::monotonic_ms() - start;
  if (waited < kClosePauseMs) platform::sleep_ms(kClosePauseMs - waited);
  return not_closed;
}

std::string browser_not_closed_text(std::string_view profile_name) {
  return "the browser of profile " + std::string(profile_name) +
         " has not closed yet; it may still answer the next command";
}

}  // namespace vesk
