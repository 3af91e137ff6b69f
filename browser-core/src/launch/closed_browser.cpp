#include "launch/closed_browser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "launcher_record/launcher_record.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "profiles/managed_profiles.h"
#include "session/pipe_name.h"

namespace vesk {
namespace {

constexpr uint64_t kPollMs = 50;
// A host makes its next instance a moment after it closed the last: only a pipe missing twice
// in a row is gone.
constexpr int kMissedLooks = 2;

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
    const std::string pipe = session_pipe_name(session).value_or("");
    int missed = 0;
    while (platform::monotonic_ms() - start < kClosedBrowserWaitMs && !launcher->wait_ended(0)) {
      missed = platform::pipe_exists(pipe) ? 0 : missed + 1;
      if (missed >= kMissedLooks) break;
      platform::sleep_ms(kPollMs);
    }
  }
  const uint64_t waited = platform::monotonic_ms() - start;
  if (waited < kClosePauseMs) platform::sleep_ms(kClosePauseMs - waited);
}

}  // namespace vesk
