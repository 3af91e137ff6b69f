#include "launch/recorded_browser.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "launch/host_probe.h"
#include "platform/platform.h"
#include "session/constants.h"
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

bool carries_launch_id(const LauncherMetadata& record, const std::vector<SessionInfo>& files) {
  return record.launchId && std::ranges::any_of(files, [&](const SessionInfo& s) {
           return s.launchId == record.launchId;
         });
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

}  // namespace

RecordedBrowser find_recorded_browser(const LauncherMetadata& record,
                                      const std::vector<SessionInfo>& files) {
  using Step = RecordedBrowser::Step;
  std::optional<platform::OpenedProcess> launcher = open_recorded_launcher(record);
  if (!launcher) return {};
  bool connected = record.sessionId.has_value() || carries_launch_id(record, files);

  HostAsks asks;
  std::set<std::string> others;  // pipes of other browsers, or that cannot be asked
  std::vector<SessionInfo> listed = files;
  const uint64_t start = platform::monotonic_ms();
  for (;;) {
    const std::vector<Candidate> round = candidates(record, listed);
    bool busy = false;
    for (const Candidate& c : round) {
      if (others.contains(c.id) || asks.awaiting(c.id)) continue;
      const AskStart started = asks.ask(c.id);
      busy = busy || started == AskStart::kBusy;
      if (started == AskStart::kRefused) others.insert(c.id);
    }
    for (HostAnswer& answer : asks.collect(kRoundMs)) {
      auto asked = std::ranges::find(round, answer.session_id, &Candidate::id);
      if (asked == round.end()) continue;
      const std::string id = answer.session_id;
      if (auto host = browser_host(record, *asked, std::move(answer))) {
        return {Step::kReuse, std::move(host), std::nullopt};
      }
      others.insert(id);
    }
    if (launcher->wait_ended(0)) return {};
    listed = list_sessions().value_or(std::vector<SessionInfo>());
    connected = connected || carries_launch_id(record, listed);
    const uint64_t waited = platform::monotonic_ms() - start;
    // A never-connected browser's hosts have had their say once every ask is settled.
    const bool settled = !busy && !asks.any_awaiting();
    if (waited >= (connected ? kConnectedBrowserWaitMs : kUnconnectedBrowserWaitMs) ||
        (!connected && settled)) {
      break;
    }
  }
  if (connected) return {Step::kLeaveBe, std::nullopt, std::nullopt};
  return {Step::kEnd, std::nullopt, std::move(launcher)};
}

}  // namespace vesk
