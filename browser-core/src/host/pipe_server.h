#pragma once
// The host's pipe server: one named-pipe instance at a time, one request line and one response
// line per connection, on the host's pipe thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "error/error.h"
#include "host/host_shared.h"

namespace vesk {

/// The pipe's access list: the local system account, the Administrators and this user.
std::string pipe_security_descriptor_text(std::string_view user_sid);

/// How long one client may hold the pipe without progress: to send its whole request line, and
/// for each write of its answer and for taking the rest of it. Then its connection is dropped.
inline constexpr std::chrono::milliseconds kClientStallLimit{10'000};

/// The waits of the pipe thread; tests shorten them.
struct PipeWaits {
  std::chrono::milliseconds extension_response;
  std::chrono::milliseconds client_stall = kClientStallLimit;
};

/// What the pipe thread does when its pipe cannot be served: the host cannot work without it.
using PipeFailure = std::function<void(const Error&)>;

/// The pipe thread's whole work: serve_pipe; when it fails (or throws), `on_failure` gets the
/// error.
void pipe_thread_body(std::string pipe_name, std::shared_ptr<HostShared> shared,
                      std::shared_ptr<StopFlag> stop, PipeWaits waits, PipeFailure on_failure);

/// Serves clients until the stop flag is found set before a new instance (success), or until the
/// descriptor or an instance cannot be made (error). A request line longer than the extension
/// can take is read no further than that limit and answered as too large; whatever one
/// connection throws ends only that connection.
Result<void> serve_pipe(const std::string& pipe_name, HostShared& shared, const StopFlag& stop,
                        PipeWaits waits);

}  // namespace vesk
