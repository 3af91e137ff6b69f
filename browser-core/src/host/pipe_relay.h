#pragma once
// One request line from the pipe to one response line: "host_status" is answered from the
// session record, every other method is relayed to the extension and its answer brought back.

#include <chrono>
#include <string>
#include <string_view>

#include "host/host_shared.h"
#include "ipc/rpc.h"

namespace vesk {

/// How long a relayed request waits for the extension's answer.
inline constexpr std::chrono::milliseconds kExtensionResponseWait{30'000};

/// The response text (no line feed) for one request line (no line feed). Never fails: every
/// failure becomes an error response. `response_wait` is lowered only by tests.
std::string handle_pipe_request(HostShared& shared, std::string_view line,
                                std::chrono::milliseconds response_wait = kExtensionResponseWait);

/// The response text (no line feed) for a request line longer than the extension can take, of
/// which only the start was kept: what such a request gets when it is forwarded, the error
/// "extension_disconnected" with "failed to write to Firefox extension: native message too
/// large: N bytes". N counts the line and the frame's own "type" member, which for a compact
/// request is the frame's size. The id is the request's when the line starts with it, else
/// "invalid". Never fails.
std::string handle_over_long_request(std::string_view head, uint64_t length);

/// A host-made error response: ok false, no result, an RpcError without data.
RpcResponse error_response(std::string id, std::string code, std::string message);

}  // namespace vesk
