#include "launch/host_probe.h"

#include <algorithm>
#include <array>
#include <utility>

#include "encoding/uuid.h"
#include "ipc/pipe_line.h"
#include "ipc/rpc.h"
#include "json/json_reader.h"
#include "platform/platform.h"
#include "session/pipe_name.h"

namespace vesk {
namespace {

// How long a collection rests while no answer is complete.
constexpr uint64_t kCollectPollMs = 5;
// A host's record is a few hundred bytes (a long page address makes it more); past this the
// line is no record, and the rest of it is not read.
constexpr size_t kAnswerCap = 4 * 1024 * 1024;

// The host's record of itself in its answer, when it gave one for `session_id`.
std::optional<SessionInfo> own_record(const RpcResponse& response, const std::string& session_id) {
  if (!response.ok || !response.result) return std::nullopt;
  auto session = parse_session_info(json::dump_compact(*response.result));
  if (!session || session->sessionId != session_id) return std::nullopt;
  return std::move(*session);
}

enum class Gathered { kPending, kWhole, kEnded };

// Takes one block of what the pipe has sent into `line`, without waiting for more: kWhole once
// the line is complete (its line feed dropped), kEnded when the pipe ended before a byte came.
// One block a call: a pipe that never stops sending holds a collection no longer than the others.
Gathered gather(const platform::PipeHandle& pipe, std::string& line) {
  std::array<char, 16 * 1024> block;
  auto waiting = platform::peek_pipe(pipe);
  if (!waiting) return line.empty() ? Gathered::kEnded : Gathered::kWhole;
  if (waiting->available == 0) return Gathered::kPending;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(waiting->available, block.size()));
  auto read = platform::read_pipe(pipe, std::span<char>(block.data(), want));
  if (!read) return line.empty() ? Gathered::kEnded : Gathered::kWhole;
  const std::string_view got(block.data(), *read);
  const size_t end = got.find('\n');
  line.append(got.substr(0, end));
  return end != std::string_view::npos || line.size() > kAnswerCap ? Gathered::kWhole
                                                                   : Gathered::kPending;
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
  open_.insert_or_assign(session_id, Open{std::move(*opened), {}});
  return AskStart::kAsked;
}

std::vector<HostAnswer> HostAsks::collect(uint64_t until) {
  std::vector<HostAnswer> answers;
  for (;;) {
    for (auto it = open_.begin(); it != open_.end();) {
      const Gathered gathered = gather(it->second.pipe, it->second.line);
      if (gathered == Gathered::kPending) {
        ++it;
        continue;
      }
      if (gathered == Gathered::kWhole) {
        HostAnswer answer{it->first, std::nullopt};
        if (auto response = parse_rpc_response(it->second.line)) {
          answer.session = own_record(*response, it->first);
        }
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
