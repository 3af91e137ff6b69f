#include "launch/closed_browser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "profiles/managed_profiles.h"

namespace vesk {
namespace {

// The running launcher of the managed browser the session belongs to, if any.
std::optional<platform::OpenedProcess> managed_launcher(const SessionInfo& session) {
  auto records = read_launcher_records();
  if (!records) return std::nullopt;
  auto record = std::ranges::find_if(
      *records, [&](const LauncherMetadata& r) { return record_names_session(r, session); });
  if (record == records->end()) return std::nullopt;
  return open_recorded_launcher(*record);
}

}  // namespace

void wait_for_closed_browser(const SessionInfo& session) {
  const uint64_t start = platform::monotonic_ms();
  if (std::optional<platform::OpenedProcess> launcher = managed_launcher(session)) {
    // Not merely its host's pipe: Firefox shuts down, and web-ext lingers, for seconds after
    // that has gone, and a launch meanwhile would find the profile still held.
    const uint64_t waited = platform::monotonic_ms() - start;
    if (waited < kClosedBrowserWaitMs) (void)launcher->wait_ended(kClosedBrowserWaitMs - waited);
  }
  const uint64_t waited = platform::monotonic_ms() - start;
  if (waited < kClosePauseMs) platform::sleep_ms(kClosePauseMs - waited);
}

}  // namespace vesk
