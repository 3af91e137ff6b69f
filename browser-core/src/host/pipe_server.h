#pragma once
// The host's pipe server: one named-pipe instance at a time, one request line and one response
// line per connection, on the host's pipe thread.

#include <chrono>
#include <memory>
#include <string>

#include "error/error.h"
#include "host/host_shared.h"

namespace vesk {

/// The pipe's access list: the local system account, the Administrators and this user.
std::string pipe_security_descriptor_text(std::string_view user_sid);

/// The pipe thread's whole work: serve_pipe, its error dropped.
void pipe_thread_body(std::string pipe_name, std::shared_ptr<HostShared> shared,
                      std::shared_ptr<StopFlag> stop, std::chrono::milliseconds response_wait);

/// Serves clients until the stop flag is found set before a new instance (success), or until the
/// descriptor or an instance cannot be made (error).
Result<void> serve_pipe(const std::string& pipe_name, HostShared& shared, const StopFlag& stop,
                        std::chrono::milliseconds response_wait);

}  // namespace vesk
