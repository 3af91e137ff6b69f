#include "host/pipe_server.h"

#include <utility>

#include "host/pipe_relay.h"
#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk {
namespace {

Result<platform::PipeSecurity> pipe_security_descriptor() {
  auto sid = platform::current_user_sid();
  if (!sid) return fail(std::move(sid.error()));
  auto security = platform::pipe_security_from_sddl(pipe_security_descriptor_text(*sid));
  if (!security) {
    return fail(std::move(security.error())
                    .context("ConvertStringSecurityDescriptorToSecurityDescriptorW failed"));
  }
  return security;
}

// One connection: read the request line, answer it, wait until the client has read the answer.
void serve_client(const platform::PipeHandle& instance, HostShared& shared,
                  std::chrono::milliseconds response_wait) {
  (void)platform::connect_pipe(instance);
  auto line = read_pipe_line(instance, std::nullopt);
  if (!line) return;
  const std::string response = handle_pipe_request(shared, *line, response_wait);
  (void)write_all_to_handle(instance, response);
  (void)write_all_to_handle(instance, "\n");
  (void)platform::flush_pipe(instance);
}

}  // namespace

std::string pipe_security_descriptor_text(std::string_view user_sid) {
  std::string text = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;";
  text += user_sid;
  text += ')';
  return text;
}

Result<void> serve_pipe(const std::string& pipe_name, HostShared& shared, const StopFlag& stop,
                        std::chrono::milliseconds response_wait) {
  auto security = pipe_security_descriptor();
  if (!security) return fail(std::move(security.error()));
  while (!stop.load()) {
    auto instance = platform::create_pipe_instance(pipe_name, *security);
    if (!instance) {
      return fail(std::move(instance.error())
                      .context("invalid Windows handle")
                      .context("failed to create named pipe"));
    }
    serve_client(*instance, shared, response_wait);
    (void)platform::disconnect_pipe(*instance);
    instance->close();
  }
  return {};
}

void pipe_thread_body(std::string pipe_name, std::shared_ptr<HostShared> shared,
                      std::shared_ptr<StopFlag> stop, std::chrono::milliseconds response_wait) {
  (void)serve_pipe(pipe_name, *shared, *stop, response_wait);
}

}  // namespace vesk
