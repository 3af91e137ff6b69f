/*
 * Turns one pipe request line into one response line. host_status is answered from a session
 * snapshot. Any other method goes to relay, which registers a one-slot waiter in shared.pending,
 * writes the request frame under shared.native_out.lock, and waits for an answer to be delivered
 * into that waiter. The answer's result then passes through the large-result and screenshot steps,
 * either of which can turn it into an error. Each path logs the request and its response, and
 * exceptions become fixed error text, so the caller always gets a line.
 */
#include "host/pipe_relay.h"

#include <utility>

#include "host/host_log.h"
#include "json/json_reader.h"
#include "session/data_dir.h"
#include "transfer/transfer_steps.h"

namespace vesk {
namespace {

// Returns the first element of params.args when it is a string, e.g. "open" for {"args":["open"]},
// and an empty string for any other shape; it is used only in the log line.
std::string command_root(const nlohmann::json& params) {
  if (!params.is_object()) return {};
  auto args = params.find("args");
  if (args == params.end() || !args->is_array() || args->empty()) return {};
  const auto& first = args->front();
  return first.is_string() ? first.get<std::string>() : std::string();
}

const char* bool_text(bool value) { return value ? "true" : "false"; }

// The request's id when the line starts as this system's requests do, {"id":"...", else
// "invalid".
std::string leading_id(std::string_view head) {
  auto skip_blanks = [&] {
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' ||
                             head.front() == '\n')) {
      head.remove_prefix(1);
    }
  };
  auto take = [&](std::string_view token) {
    skip_blanks();
    if (!head.starts_with(token)) return false;
    head.remove_prefix(token.size());
    return true;
  };
  // Each take skips blanks first, so { "id" : "x" also matches. Any other first member gives
  // "invalid".
  if (!take("{") || !take("\"id\"") || !take(":")) return "invalid";
  skip_blanks();
  // The string token: up to the first quote that no backslash escapes.
  for (size_t i = 1; i < head.size(); ++i) {
    if (head[i] == '\\') {
      ++i;
    } else if (head[i] == '"') {
      auto id = json::parse_document(head.substr(0, i + 1));
      if (id && id->kind == json::Kind::kString) return id->text;
      break;
    }
  }
  return "invalid";
}

// Appends the "pipe response" log line of an answer.
void log_response(const RpcResponse& response, uint64_t started) {
  // A clock that went backwards gives 0, not a wrapped unsigned difference.
  const uint64_t ended = now_ms();
  const uint64_t duration = ended >= started ? ended - started : 0;
  append_host_log("pipe response id=" + response.id + " ok=" + bool_text(response.ok) +
                  " duration_ms=" + std::to_string(duration) +
                  " error_code=" + (response.error ? response.error->code : std::string()));
}

// Forwards the request to the extension and waits for its answer.
RpcResponse relay(HostShared& shared, RpcRequest request, std::chrono::milliseconds wait) {
  // The waiter is registered before the write, so an answer that arrives right after the write
  // still finds it. insert_or_assign replaces any waiter under the same id, and destroying that
  // sender wakes its receiver empty.
  auto [sender, receiver] = ResponseChannel::make();
  {
    std::lock_guard guard(shared.pending.lock);
    shared.pending.waiters.insert_or_assign(request.id, std::move(sender));
  }
  append_host_log("native outbound request " + request.id);

  Result<void> written;
  {
    std::lock_guard guard(shared.native_out.lock);
    NativeOutbound message{
        NativeOutbound::Request{request.id, std::move(request.method), std::move(request.params)}};
    written = write_native_message(*shared.native_out.output, message);
  }
  // Erasing the waiter after a failed write or a time-out keeps a dead sender out of the map.
  auto forget_waiter = [&] {
    std::lock_guard guard(shared.pending.lock);
    shared.pending.waiters.erase(request.id);
  };
  if (!written) {
    const std::string& reason = written.error().outermost();
    append_host_log("native outbound write failed: " + reason);
    forget_waiter();
    return error_response(request.id, "extension_disconnected",
                          "failed to write to Firefox extension: " + reason);
  }

  // nullopt means either the time ran out or the sender was dropped without sending; both are
  // reported as a time-out.
  auto answer = receiver.receive_for(wait);
  if (!answer) {
    append_host_log("native response timeout " + request.id);
    forget_waiter();
    return error_response(std::move(request.id), "timeout",
                          "timed out waiting for Firefox extension response");
  }
  append_host_log("native inbound response " + answer->id + " ok=" + bool_text(answer->ok));

  RpcResponse response;
  response.id = std::move(answer->id);
  response.ok = answer->ok;
  response.result = std::move(answer->result);
  response.error = std::move(answer->error);

  // Keeps the id but replaces the extension's answer with a host error carrying the step's
  // outermost message.
  auto drop_result = [&](std::string code, const Error& error) {
    response.ok = false;
    response.result.reset();
    response.error = RpcError{std::move(code), error.outermost(), std::nullopt};
  };
  if (response.result) {
    if (auto r = replace_large_result(*response.result, shared.transfers); !r) {
      drop_result("large_result_reassembly_failed", r.error());
    }
  }
  // Checked again because the step above may have dropped the result. The screenshot step works on
  // the transfers table, so it runs under that lock.
  if (response.result) {
    std::lock_guard guard(shared.transfers.lock);
    if (auto r = materialize_screenshots(*response.result, shared.transfers.table); !r) {
      drop_result("screenshot_write_failed", r.error());
    }
  }
  return response;
}

std::string handle_guarded(HostShared& shared, std::string_view line,
                           std::chrono::milliseconds wait) {
  append_host_log("pipe request received bytes=" + std::to_string(line.size()));
  const uint64_t started = now_ms();

  RpcResponse response;
  auto request = deserialize_rpc_request(line);
  if (!request) {
    response = error_response(
        "invalid", "invalid_request", "failed to parse request JSON: " + request.error().to_string());
  } else {
    SessionInfo snapshot = session_snapshot(shared);
    append_host_log("pipe request id=" + request->id + " method=" + request->method +
                    " command_root=" + command_root(request->params) +
                    " session_id=" + snapshot.sessionId + " profile_id=" + snapshot.profileId);
    // host_status never reaches the extension, so it is answered even when the extension is
    // silent.
    if (request->method == "host_status") {
      response.id = std::move(request->id);
      response.ok = true;
      // With the launch id, which a launch asks for to tell its own browser's hosts.
      response.result = serialize_session_info(snapshot);
      if (snapshot.launchId) (*response.result)["launchId"] = *snapshot.launchId;
    } else {
      response = relay(shared, std::move(*request), wait);
    }
  }

  log_response(response, started);

  auto text = serialize_rpc_response(response);
  if (text) return std::move(*text);
  // If serialization failed, this dump replaces invalid UTF-8 instead of throwing, so a line is
  // still returned.
  nlohmann::json fallback = {
      {"error", {{"code", "serialization_failed"}, {"message", text.error().to_string()}}},
      {"id", "invalid"},
      {"ok", false}};
  return fallback.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

RpcResponse error_response(std::string id, std::string code, std::string message) {
  RpcResponse response;
  response.id = std::move(id);
  response.ok = false;
  response.error = RpcError{std::move(code), std::move(message), std::nullopt};
  return response;
}

std::string handle_over_long_request(std::string_view head, uint64_t length) {
  try {
    append_host_log("pipe request received bytes=" + std::to_string(length));
    const uint64_t started = now_ms();
    // The frame would be the line with "type":"request", in front.
    constexpr uint64_t kTypeMember = std::string_view(R"("type":"request",)").size();
    const std::string reason = "native message too large: " + std::to_string(length + kTypeMember) + " bytes";
    append_host_log("native outbound write failed: " + reason);
    const RpcResponse response = error_response(leading_id(head), "extension_disconnected",
                                            "failed to write to Firefox extension: " + reason);
    log_response(response, started);
    auto text = serialize_rpc_response(response);
    if (text) return std::move(*text);
  } catch (...) {
  }
  return R"({"id":"invalid","ok":false})";
}

std::string handle_pipe_request(HostShared& shared, std::string_view line,
                                std::chrono::milliseconds response_wait) {
  try {
    return handle_guarded(shared, line, response_wait);
  } catch (...) {
    // Any exception from parsing, relaying or logging becomes a host_panic response, with a fixed
    // literal if even that cannot be serialized.
    append_host_log("panic while handling pipe request");
    auto text = serialize_rpc_response(
        error_response("invalid", "host_panic", "native host panicked while handling command"));
    return text ? std::move(*text) : std::string(R"({"id":"invalid","ok":false})");
  }
}

}  // namespace vesk
