#include "host/pipe_server.h"

#include <utility>

#include "host/host_log.h"
#include "host/native_message.h"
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

// One connection: read the request line, answer it, wait until the client has taken the answer.
void serve_client(const platform::PipeHandle& instance, HostShared& shared, const PipeWaits& waits) {
  (void)platform::connect_pipe(instance);
  PipeHandleSource source(instance);
  auto request = read_capped_line(source, kMaxNativeMessageBytes, waits.client_stall);
  if (!request) return;
  std::string response = request->cut ? handle_over_long_request(request->text, request->length)
                                       : handle_pipe_request(shared, request->text, waits.extension_response);
  // The next instance is promised before the answer goes out, so it is there when a client that
  // has its answer comes back at once.
  platform::open_next_instance_early(instance);
  // The line feed goes out with the answer: one write, so the client wakes once.
  response += '\n';
  (void)write_all_to_handle(instance, response, waits.client_stall);
  (void)platform::flush_pipe(instance, static_cast<uint64_t>(waits.client_stall.count()));
}

}  // namespace

std::string pipe_security_descriptor_text(std::string_view user_sid) {
  std::string text = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;";
  text += user_sid;
  text += ')';
  return text;
}

Result<void> serve_pipe(const std::string& pipe_name, HostShared& shared, const StopFlag& stop,
                        PipeWaits waits) {
  auto security = pipe_security_descriptor();
  if (!security) return fail(std::move(security.error()));
  while (!stop.load()) {
    auto instance = platform::create_pipe_instance(pipe_name, *security);
    if (!instance) {
      return fail(std::move(instance.error())
                      .context("invalid Windows handle")
                      .context("failed to create named pipe"));
    }
    try {
      serve_client(*instance, shared, waits);
    } catch (...) {
      // Out of memory or the like on this connection alone: the client gets no answer, the
      // host goes on with the next one.
      append_host_log("panic while handling pipe request");
    }
    {
      std::lock_guard guard(shared.pending.lock);
      shared.pending.answer_held = false;
    }
    shared.pending.relayed.notify_all();
    (void)platform::disconnect_pipe(*instance);
    instance->close();
  }
  return {};
}

void pipe_thread_body(std::string pipe_name, std::shared_ptr<HostShared> shared,
                      std::shared_ptr<StopFlag> stop, PipeWaits waits, PipeFailure on_failure) {
  Result<void> served;
  try {
    served = serve_pipe(pipe_name, *shared, *stop, waits);
  } catch (const std::exception& e) {
    served = fail(Error(e.what()).context("the pipe thread failed"));
  } catch (...) {
    served = fail("the pipe thread failed");
  }
  if (!served) on_failure(served.error());
}

}  // namespace vesk
