#include "host/host_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "encoding/uuid.h"
#include "host/host_log.h"
#include "host/host_session.h"
#include "host/pipe_server.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "session/connected_launch.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "session/session_registry.h"

namespace vesk {
namespace {

// Publishes the record, unless the host has ended its session; the session lock is held. A
// failed write is logged and leaves the record unsaved, so that the next message from the
// extension writes it again rather than let a live session go stale.
void save(LockedSession& session) {
  if (session.ended) return;
  auto written = session.file.write(session.info);
  session.unsaved = !written;
  if (!written) append_host_log("session file write failed: " + written.error().to_string());
}

void on_hello(LockedSession& session, const NativeInbound::Hello& hello) {
  std::lock_guard guard(session.lock);
  SessionInfo& info = session.info;
  info.profileId = hello.profile_id;
  info.extensionId = hello.extension_id;
  info.extensionVersion = hello.extension_version;
  info.lastHeartbeatAt = now_ms();
  info.lastFocusedAt = now_ms();
  save(session);
}

void on_event(LockedSession& session, const NativeInbound::Event& event) {
  std::lock_guard guard(session.lock);
  SessionInfo& info = session.info;
  info.lastHeartbeatAt = now_ms();
  if (event.name == "focused") info.lastFocusedAt = info.lastHeartbeatAt;
  apply_event_data(info, event.data);
  save(session);
}

// Any other message: writes the record again only when its last write failed.
void save_if_unsaved(LockedSession& session) {
  std::lock_guard guard(session.lock);
  if (session.unsaved) save(session);
}

void on_response(HostShared& shared, NativeInbound::Response response) {
  append_host_log("native inbound response " + response.id + " ok=" +
                  (response.ok ? "true" : "false"));
  ResponseChannel::Sender waiter;
  bool found = false;
  {
    std::lock_guard guard(shared.pending.lock);
    if (auto node = shared.pending.waiters.extract(response.id); !node.empty()) {
      waiter = std::move(node.mapped());
      found = true;
      shared.pending.answer_held = true;
    }
  }
  if (found) waiter.send(std::move(response));
}

void on_chunk(HostShared& shared, NativeInbound::Chunk& chunk) {
  std::lock_guard guard(shared.transfers.lock);
  (void)accept_chunk(shared.transfers.table, chunk.transfer_id, chunk.index, chunk.total,
                     std::move(chunk.data));
}

void on_read_error(LockedSession& session, const Error& error) {
  {
    std::lock_guard guard(session.lock);
    session.info.lastHeartbeatAt = now_ms();
    save(session);
  }
  (void)platform::write_stderr("vesk-browser-host native message error: " + error.outermost() +
                               "\n");
}

// The end of the host's session, which the main thread, the pipe thread and a request to end
// the process may each come to: the first to begin it carries it out, and ends the process.
class SessionEnd {
 public:
  SessionEnd(std::shared_ptr<LockedSession> session, std::string pipe_name, std::shared_ptr<StopFlag> stop)
      : session_(std::move(session)), pipe_name_(std::move(pipe_name)), stop_(std::move(stop)) {}

  /// True for the first caller alone.
  bool begin() { return !begun_.exchange(true); }

  /// For a thread that found the session ending: the thread that began it ends the process.
  /// (Returning instead could end it early: Windows ends a process once its handler of the
  /// console's closing returns.)
  [[noreturn]] static void wait_for_the_end() {
    for (;;) platform::sleep_ms(60'000);
  }

  /// No pipe instance from now on, and no pipe file or session file left behind.
  void finish() {
    stop_->store(true);
    platform::retire_pipe_name(pipe_name_);
    std::lock_guard guard(session_->lock);
    session_->ended = true;
    (void)remove_session_file(session_->info.sessionId);
  }

  /// For the other threads: says why (`report`), ends the session and the process with `code`;
  /// or, when the session is already ending, waits for whoever began it to end the process.
  void end_process(int code, const std::function<void()>& report = {}) {
    if (!begin()) wait_for_the_end();
    if (report) report();
    finish();
    std::fflush(nullptr);
    std::_Exit(code);
  }

 private:
  std::shared_ptr<LockedSession> session_;
  std::string pipe_name_;
  std::shared_ptr<StopFlag> stop_;
  std::atomic<bool> begun_{false};
};

}  // namespace

void run_main_loop(NativeInput& input, HostShared& shared, LockedSession& session) {
  for (;;) {
    auto message = read_native_message(input);
    if (!message) {
      on_read_error(session, message.error());
      return;
    }
    if (!*message) return;
    auto& kind = (*message)->kind;
    if (auto* hello = std::get_if<NativeInbound::Hello>(&kind)) {
      on_hello(session, *hello);
      continue;
    }
    if (auto* event = std::get_if<NativeInbound::Event>(&kind)) {
      on_event(session, *event);
      continue;
    }
    if (auto* response = std::get_if<NativeInbound::Response>(&kind)) {
      on_response(shared, std::move(*response));
    } else if (auto* shot = std::get_if<NativeInbound::ScreenshotChunk>(&kind)) {
      on_chunk(shared, *shot);
    } else if (auto* part = std::get_if<NativeInbound::ResultChunk>(&kind)) {
      on_chunk(shared, *part);
    }
    save_if_unsaved(session);
  }
}

Result<void> run_host(HostOptions options) {
  locate_host_log();
  auto session_id = new_uuid_v4();
  if (!session_id) return fail(std::move(session_id.error()));
  auto pipe_name = pipe_name_for_session(*session_id);
  if (!pipe_name) return fail(std::move(pipe_name.error()));
  const uint64_t started = now_ms();

  auto session = std::make_shared<LockedSession>();
  SessionInfo& info = session->info;
  info.sessionId = *session_id;
  info.profileId = std::string(kPendingProfileId);
  info.pipeName = *pipe_name;
  info.launchId = launch_id_from_env();
  record_host_process(info);
  info.extensionId = std::string(kExtensionId);
  info.extensionVersion = "pending";
  info.startedAt = started;
  info.lastHeartbeatAt = started;
  info.lastFocusedAt = started;

  // Asked to end, the host ends as at the end of its input. Without the handler it still
  // serves; only such a request would then leave its files behind.
  auto stop = std::make_shared<StopFlag>(false);
  auto end = std::make_shared<SessionEnd>(session, *pipe_name, stop);
  (void)platform::on_end_request([end] { end->end_process(0); });

  // Before anything that a command could see or prune: from here on, the browser that the
  // launch started counts as connected.
  if (info.launchId) {
    if (auto marked = mark_launch_connected(*info.launchId); !marked) {
      append_host_log("failed to mark launch " + *info.launchId + " connected: " +
                      marked.error().to_string());
    }
  }
  {
    std::lock_guard guard(session->lock);
    if (session->ended) return {};  // asked to end already; the process is ending
    if (auto r = session->file.write(info); !r) return r;
  }

  auto shared = std::make_shared<HostShared>();
  shared->session_record = session;
  shared->native_out.output =
      options.output ? std::move(options.output) : std::make_unique<StdoutOutput>();
  Result<void> status_sent;
  {
    std::lock_guard guard(shared->native_out.lock);
    NativeOutbound status{NativeOutbound::HostStatus{*session_id, *pipe_name}};
    status_sent = write_native_message(*shared->native_out.output, status);
  }
  if (!status_sent) {
    // The extension never learns of this session, so nothing can reach it: the session file
    // goes, or default-target commands would count it among the candidates until it is stale.
    if (!end->begin()) SessionEnd::wait_for_the_end();
    end->finish();
    return status_sent;
  }

  // A host without its pipe is unreachable: it says why and ends, taking its session file with
  // it, so that no client takes it for a live one.
  auto on_pipe_failure = [end](const Error& error) {
    end->end_process(1, [&] {
      const std::string reason = error.to_string();
      append_host_log("pipe error: " + reason);
      (void)platform::write_stderr("vesk-browser-host pipe error: " + reason + "\n");
    });
  };
  try {
    std::thread(pipe_thread_body, *pipe_name, shared, stop,
                PipeWaits{options.response_wait, options.client_stall_limit}, on_pipe_failure)
        .detach();
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).context("failed to start the pipe thread"));
  }

  std::unique_ptr<NativeInput> input =
      options.input ? std::move(options.input) : std::make_unique<StdinInput>();
  Result<void> outcome;
  try {
    run_main_loop(*input, *shared, *session);
  } catch (const std::exception& e) {
    // Out of memory or the like: still shut down, so that no file is left behind.
    outcome = fail(Error(e.what()).context("the host's main loop failed"));
  }

  // An extension that answers and then closes its port, as a closing Firefox does, would
  // otherwise leave the client that asked with a pipe ended under it.
  {
    std::unique_lock guard(shared->pending.lock);
    (void)shared->pending.relayed.wait_for(guard, kHeldAnswerWait,
                                            [&] { return !shared->pending.answer_held; });
  }
  if (!end->begin()) SessionEnd::wait_for_the_end();
  {
    std::lock_guard guard(shared->transfers.lock);
    shared->transfers.table.entries.clear();
  }
  end->finish();
  return outcome;
}

int host_main(HostOptions options) {
  platform::init_stdio();
  auto r = run_host(std::move(options));
  if (r) return 0;
  (void)platform::write_stderr(r.error().to_string() + "\n");
  return 1;
}

}  // namespace vesk
