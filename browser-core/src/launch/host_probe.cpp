#include "launch/host_probe.h"

#include <string>
#include <utility>

#include "encoding/uuid.h"
#include "ipc/pipe_client.h"
#include "ipc/rpc.h"
#include "json/json_reader.h"
#include "session/pipe_name.h"

namespace vesk {

HostAnswer ask_session_host(std::string_view session_id) {
  auto pipe = pipe_name_for_session(session_id);
  auto id = new_uuid_v4();
  // Without a pipe name to call, nothing says the host has ended.
  if (!pipe || !id) return {};
  auto reply = send_rpc_request(*pipe, RpcRequest{std::move(*id), "host_status", nullptr});
  if (!reply) return HostAnswer{.gone = is_pipe_not_found(reply.error()), .session = {}};
  HostAnswer answer;
  if (*reply && (*reply)->ok && (*reply)->result) {
    auto session = parse_session_info(json::dump_compact(*(*reply)->result));
    if (session) answer.session = std::move(*session);
  }
  return answer;
}

}  // namespace vesk
