#include "launch/host_probe.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "encoding/uuid.h"
#include "ipc/pipe_client.h"
#include "ipc/rpc.h"
#include "json/json_reader.h"
#include "platform/platform.h"
#include "session/constants.h"
#include "session/pipe_name.h"
#include "session/session_registry.h"

namespace vesk {
namespace {

bool belongs(const LauncherMetadata& record, const SessionInfo& session) {
  if (record.sessionId == session.sessionId) return true;
  if (record.launchId) return session.launchId == record.launchId;
  return record.profileId && *record.profileId != kPendingProfileId &&
         session.profileId == *record.profileId;
}

// What the record knows of its session `id` when its host says nothing of itself.
SessionInfo known_session(const LauncherMetadata& record, const std::string& id) {
  SessionInfo known;
  known.sessionId = id;
  known.profileId = record.profileId.value_or(std::string(kPendingProfileId));
  known.pipeName = pipe_name_for_session(id).value_or("");
  known.extensionId = std::string(kExtensionId);
  known.extensionVersion = "unknown";
  known.startedAt = record.startedAt;
  known.launchId = record.launchId;
  return known;
}

// The pipes to ask, the record's session first, then those whose files say they belong, then
// every other pipe a host serves. Where pipes cannot be listed (Wine), the first two.
std::vector<std::string> candidate_ids(const LauncherMetadata& record,
                                       const std::map<std::string, SessionInfo>& files) {
  std::vector<std::string> ids;
  auto add = [&](const std::string& id) {
    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
  };
  if (record.sessionId) add(*record.sessionId);
  for (const auto& [id, session] : files) {
    if (belongs(record, session)) add(id);
  }
  // Other hosts can only be told the browser's by the launch id or profile id they carry.
  if (!record.launchId && (!record.profileId || *record.profileId == kPendingProfileId)) return ids;
  if (auto pipes = list_session_pipe_ids()) {
    for (const std::string& id : *pipes) {
      // A host whose file names another browser says the same of itself.
      auto file = files.find(id);
      if (file == files.end() || belongs(record, file->second)) add(id);
    }
  }
  return ids;
}

}  // namespace

HostAnswer ask_session_host(std::string_view session_id, std::chrono::milliseconds reply_limit) {
  auto pipe = pipe_name_for_session(session_id);
  auto id = new_uuid_v4();
  if (!pipe || !id) return HostAnswer{.reach = HostReach::kSilent, .session = {}};
  auto reply =
      send_rpc_request(*pipe, RpcRequest{std::move(*id), "host_status", nullptr}, reply_limit);
  if (!reply) {
    if (is_pipe_not_found(reply.error())) return {};
    const bool busy = reply.error().os_code() == platform::kPipeBusy;
    return HostAnswer{.reach = busy ? HostReach::kBusy : HostReach::kSilent, .session = {}};
  }
  HostAnswer answer{.reach = HostReach::kAnswered, .session = {}};
  if (*reply && (*reply)->ok && (*reply)->result) {
    auto session = parse_session_info(json::dump_compact(*(*reply)->result));
    if (session && session->sessionId == session_id) answer.session = std::move(*session);
  }
  return answer;
}

BrowserHosts find_browser_hosts(const LauncherMetadata& record,
                                std::chrono::milliseconds reply_limit) {
  std::map<std::string, SessionInfo> files;
  if (auto sessions = list_sessions()) {
    for (SessionInfo& s : *sessions) files.emplace(s.sessionId, std::move(s));
  }
  // What is known of a host that cannot say itself, when anything says it is the browser's.
  auto known_mine = [&](const std::string& id) -> std::optional<SessionInfo> {
    auto file = files.find(id);
    if (file != files.end() && belongs(record, file->second)) return file->second;
    if (id == record.sessionId) return known_session(record, id);
    return std::nullopt;
  };

  BrowserHosts hosts;
  const uint64_t deadline = platform::monotonic_ms() + static_cast<uint64_t>(reply_limit.count());
  for (const std::string& id : candidate_ids(record, files)) {
    HostAnswer answer = ask_session_host(id, reply_limit);
    // A host serving another client is soon free again; a long request keeps it until the end.
    while (answer.reach == HostReach::kBusy && platform::monotonic_ms() < deadline) {
      answer = ask_session_host(id, reply_limit);
    }
    if (answer.reach == HostReach::kGone) continue;
    if (answer.session) {
      // The host's own word: it is the browser's or another's.
      if (!belongs(record, *answer.session)) continue;
      hosts.answering = std::move(answer.session);
      return hosts;
    }
    std::optional<SessionInfo> mine = known_mine(id);
    if (!mine) continue;
    if (answer.reach == HostReach::kSilent) {
      hosts.silent = true;  // another host of the browser may still answer: that one is reused
      continue;
    }
    hosts.answering = std::move(mine);  // it answered without a record of itself, or is busy
    return hosts;
  }
  return hosts;
}

}  // namespace vesk
