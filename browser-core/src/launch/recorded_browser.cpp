#include "launch/recorded_browser.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "launch/firefox_profile_lock.h"
#include "launch/host_probe.h"
#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "platform/profile_lock.h"
#include "session/connected_launch.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "session/pipe_name.h"
#include "session/session_registry.h"

namespace vesk {
namespace {

// How long one round waits for answers before it looks at the files and pipes again.
constexpr uint64_t kRoundMs = 100;

// A pipe to ask, and whether the record or a session file says it is the browser's.
struct Candidate {
  std::string id;
  const SessionInfo* file = nullptr;  // its session file, when there is one
  bool vouched = false;
};

// Whether the record's browser has connected: the record names its session, a file (live or
// stale) carries its launch id, or a host of the launch has left its mark.
bool has_connected(const LauncherMetadata& record, const std::vector<SessionInfo>& files) {
  if (record.sessionId) return true;
  if (!record.launchId) return false;
  return std::ranges::any_of(files, [&](const SessionInfo& s) {
           return s.launchId == record.launchId;
         }) ||
         launch_has_connected(*record.launchId);
}

// The record's session, the sessions whose files the record names, then the other pipes of the
// user that no file gives to another browser (only a launch id tells those apart).
std::vector<Candidate> candidates(const LauncherMetadata& record,
                                  const std::vector<SessionInfo>& files) {
  std::vector<Candidate> out;
  auto add = [&](const std::string& id, const SessionInfo* file, bool vouched) {
    if (std::ranges::none_of(out, [&](const Candidate& c) { return c.id == id; })) {
      out.push_back({id, file, vouched});
    }
  };
  auto file_of = [&](const std::string& id) -> const SessionInfo* {
    auto it = std::ranges::find(files, id, &SessionInfo::sessionId);
    return it == files.end() ? nullptr : &*it;
  };
  if (record.sessionId) add(*record.sessionId, file_of(*record.sessionId), true);
  for (const SessionInfo& file : files) {
    if (record_names_session(record, file)) add(file.sessionId, &file, true);
  }
  if (!record.launchId) return out;
  // Where the system cannot list its pipes (Wine), the files alone.
  for (const std::string& id : list_session_pipe_ids().value_or(std::vector<std::string>())) {
    if (!file_of(id)) add(id, nullptr, false);
  }
  return out;
}

// The browser's host that gave `answer`, or none when the answer says it is another's. A host
// that answered without a record of itself is taken at the word of the record or its file.
std::optional<SessionInfo> browser_host(const LauncherMetadata& record, const Candidate& asked,
                                        HostAnswer answer) {
  if (answer.session) {
    if (!record_names_session(record, *answer.session)) return std::nullopt;
    return std::move(answer.session);
  }
  if (!asked.vouched) return std::nullopt;
  if (asked.file) return *asked.file;
  SessionInfo known;
  known.sessionId = asked.id;
  known.profileId = record.profileId.value_or(std::string(kPendingProfileId));
  known.pipeName = pipe_name_for_session(asked.id).value_or("");
  known.extensionId = std::string(kExtensionId);
  known.extensionVersion = "unknown";
  known.startedAt = record.startedAt;
  known.launchId = record.launchId;
  return known;
}

using Step = RecordedBrowser::Step;

// One row of the table of `find_recorded_browser`: what the search found.
struct Row {
  platform::ProfileLock lock;
  bool launcher_runs = false;
  bool connected = false;
  std::optional<SessionInfo> host;  // a host of the browser that answered, or busy while live
};

// The table of `find_recorded_browser`, from a row to its step.
Step step_of(const Row& row) {
  if (row.host) return Step::kReuse;
  if (!row.lock.held) return row.launcher_runs ? Step::kEnd : Step::kStartAnew;
  return row.launcher_runs && !row.connected ? Step::kEnd : Step::kLeaveBe;
}

// Gathers the answers of a round whose asks went out at `asked_at`. A round of a held lock waits
// out its interval, answered or not, so that the search rests. A round of a free lock ends once no
// pipe that the record or a file gives to the browser is still to answer, by the deadline at the
// latest: at once where no pipe was there to ask, and after the interval at most for the others.
// A host of the browser that answered, if any.
std::optional<SessionInfo> gather_round(const LauncherMetadata& record,
                                        const std::vector<Candidate>& round, HostAsks& asks,
                                        std::set<std::string>& others, bool lock_free,
                                        uint64_t asked_at, uint64_t deadline) {
  const uint64_t interval_end = asked_at + kRoundMs;
  for (;;) {
    if (lock_free && asks.idle()) return std::nullopt;
    const bool browser_asked = std::ranges::any_of(
        round, [&](const Candidate& c) { return c.vouched && asks.awaiting(c.id); });
    const uint64_t until =
        lock_free && browser_asked ? std::max(deadline, interval_end) : interval_end;
    if (platform::monotonic_ms() >= until) return std::nullopt;
    for (HostAnswer& answer : asks.collect(until)) {
      auto asked = std::ranges::find(round, answer.session_id, &Candidate::id);
      if (asked == round.end()) continue;
      const std::string id = answer.session_id;
      if (auto host = browser_host(record, *asked, std::move(answer))) return host;
      others.insert(id);
    }
  }
}

// Asks the browser's hosts in rounds until one of them is found, or the lock has read free before
// and after a round, or the deadline has passed while the lock is held.
Row search(const LauncherMetadata& record, const std::vector<SessionInfo>& files,
           const std::filesystem::path& profile_dir,
           std::optional<platform::OpenedProcess>& launcher) {
  Row row;
  row.lock = firefox_profile_lock(profile_dir);
  row.launcher_runs = launcher.has_value();
  // A live file that names the browser says as much as its mark: an earlier version's record
  // knows its browser by nothing else.
  row.connected = has_connected(record, files) ||
                  match_launcher_session(record, files, now_ms()).has_value();
  HostAsks asks;
  std::set<std::string> others;  // pipes of other browsers, or that cannot be asked
  std::vector<SessionInfo> listed = files;
  const uint64_t start = platform::monotonic_ms();
  const auto deadline = [&] {
    return start + (row.connected ? kConnectedBrowserWaitMs : kUnconnectedBrowserWaitMs);
  };
  for (;;) {
    const std::vector<Candidate> round = candidates(record, listed);
    const uint64_t wall = now_ms();
    for (const Candidate& c : round) {
      if (others.contains(c.id) || asks.awaiting(c.id)) continue;
      const AskStart started = asks.ask(c.id);
      if (started == AskStart::kRefused) others.insert(c.id);
      // A host serves one client at a time: one at work whose file is live is the browser's,
      // whatever it would answer.
      if (started == AskStart::kBusy && c.vouched && c.file && is_live(*c.file, wall)) {
        row.host = *c.file;
        return row;
      }
    }
    const bool lock_free = !row.lock.held;
    row.host = gather_round(record, round, asks, others, lock_free, platform::monotonic_ms(),
                            deadline());
    if (row.host) return row;
    row.launcher_runs = launcher && !launcher->wait_ended(0);
    listed = list_sessions().value_or(std::vector<SessionInfo>());
    row.connected = row.connected || has_connected(record, listed);
    row.lock = firefox_profile_lock(profile_dir);
    // A browser may run on a profile whose lock file was removed, or let go of the lock for a
    // moment as it restarts itself: the lock decides free only after a round that found no host.
    if (lock_free && !row.lock.held) break;
    if (row.lock.held && platform::monotonic_ms() >= deadline()) break;
  }
  return row;
}

}  // namespace

RecordedBrowser find_recorded_browser(const LauncherMetadata& record,
                                      const std::vector<SessionInfo>& files,
                                      const std::filesystem::path& profile_dir) {
  std::optional<platform::OpenedProcess> launcher = open_recorded_launcher(record);
  Row row = search(record, files, profile_dir, launcher);
  RecordedBrowser browser;
  browser.step = step_of(row);
  if (browser.step == Step::kReuse) browser.host = std::move(row.host);
  if (browser.step == Step::kEnd || (browser.step == Step::kLeaveBe && row.launcher_runs)) {
    browser.launcher = std::move(launcher);
  }
  if (browser.step == Step::kLeaveBe && !row.launcher_runs) browser.holder = row.lock.holder;
  return browser;
}

}  // namespace vesk
