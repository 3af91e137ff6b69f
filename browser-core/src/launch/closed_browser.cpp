#include "launch/closed_browser.h"

#include <utility>
#include <vector>

#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "profiles/managed_profiles.h"

namespace vesk {
namespace {

struct RunningLauncher {
  platform::OpenedProcess process;
  std::string profile_name;
};

// The running launcher of the managed browser the session belongs to, if any.
std::optional<RunningLauncher> managed_launcher(const SessionInfo& session) {
  auto records = read_launcher_records();
  if (!records) return std::nullopt;
  for (const LauncherMetadata& record : *records) {
    if (!record_names_session(record, session)) continue;
    if (auto launcher = open_recorded_launcher(record)) {
      return RunningLauncher{std::move(*launcher), record.profileName};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> wait_for_closed_browser(const SessionInfo& session) {
  const uint64_t start = platform::monotonic_ms();
  std::optional<std::string> not_closed;
  if (std::optional<RunningLauncher> launcher = managed_launcher(session)) {
    // Not merely its host's pipe: Firefox shuts down, and web-ext lingers, for seconds after
    // that has gone, and a launch meanwhile would find the profile still held.
    const uint64_t waited = platform::monotonic_ms() - start;
    const uint64_t left = waited < kClosedBrowserWaitMs ? kClosedBrowserWaitMs - waited : 0;
    if (!launcher->process.wait_ended(left)) not_closed = std::move(launcher->profile_name);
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
