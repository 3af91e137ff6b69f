#include "launch/host_probe.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "encoding/uuid.h"
#include "ipc/pipe_line.h"
#include "ipc/rpc.h"
#include "json/json_reader.h"
#include "platform/platform.h"
#include "session/pipe_name.h"

namespace vesk {
namespace {

// Once the answer has begun to arrive, the rest of its line follows at once.
constexpr std::chrono::milliseconds kAnswerReadLimit{1000};
// How long a collection sleeps while no ask has an answer waiting.
constexpr uint64_t kCollectPollMs = 5;

// The host's record of itself in its answer, when it gave one for `session_id`.
std::optional<SessionInfo> own_record(const RpcResponse& response, const std::string& session_id) {
  if (!response.ok || !response.result) return std::nullopt;
  auto session = parse_session_info(json::dump_compact(*response.result));
  if (!session || session->sessionId != session_id) return std::nullopt;
  return std::move(*session);
}

}  // namespace

AskStart HostAsks::ask(const std::string& session_id) {
  auto pipe_name = pipe_name_for_session(session_id);
  auto id = new_uuid_v4();
  if (!pipe_name || !id) return AskStart::kRefused;
  auto opened = platform::open_pipe(*pipe_name);
  if (!opened) {
    const Error& error = opened.error().error;
    if (platform::is_not_found(error)) return AskStart::kNoPipe;
    return error.os_code() == platform::kPipeBusy ? AskStart::kBusy : AskStart::kRefused;
  }
  const std::string line =
      write_rpc_request(RpcRequest{std::move(*id), "host_status", nullptr}) + "\n";
  // A host that went between the open and the write: as if it had not been there.
  if (!write_all_to_handle(*opened, line)) return AskStart::kNoPipe;
  open_.insert_or_assign(session_id, std::move(*opened));
  return AskStart::kAsked;
}

std::vector<HostAnswer> HostAsks::collect(uint64_t until, uint64_t read_deadline) {
  std::vector<HostAnswer> answers;
  for (;;) {
    for (auto it = open_.begin(); it != open_.end();) {
      auto ready = platform::wait_pipe_readable(it->second, 0);
      if (ready && !*ready) {
        ++it;
        continue;
      }
      const uint64_t now = platform::monotonic_ms();
      const auto limit = std::min(
          kAnswerReadLimit, std::chrono::milliseconds(read_deadline > now ? read_deadline - now : 0));
      PipeHandleSource source(it->second);
      auto reply = read_rpc_response(source, limit);
      if (reply) {
        HostAnswer answer{it->first, std::nullopt};
        if (*reply) answer.session = own_record(**reply, it->first);
        answers.push_back(std::move(answer));
      }
      it = open_.erase(it);
    }
    const uint64_t now = platform::monotonic_ms();
    if (!answers.empty() || now >= until) return answers;
    platform::sleep_ms(open_.empty() ? until - now : std::min(kCollectPollMs, until - now));
  }
}

}  // namespace vesk
