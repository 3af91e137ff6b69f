/*
 * Client side of the host's named pipe: opens the pipe with retries, writes one request line and
 * reads one reply line capped at kPipeReplyLimit. open_and_send_request tries up to kOpenAttempts
 * times, kOpenRetryMs apart, then writes through the caller's PipeLineWriter; send_pipe_request
 * adds the reply read. Connect failures carry a fixed context prefix that is_pipe_not_found looks
 * for, so a not-found error raised elsewhere is not taken for a missing host.
 */
#include "ipc/pipe_client.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk {
namespace {

// 20 attempts with a 50 ms sleep after each failure give the host about one second to offer an
// instance.
constexpr int kOpenAttempts = 20;
constexpr uint64_t kOpenRetryMs = 50;
constexpr std::string_view kConnectFailure = "failed to connect to vesk-browser pipe ";

// A failure to open `pipe_name`, in the words that `is_pipe_not_found` looks for.
Error connect_failure(Error error, std::string_view pipe_name) {
  return std::move(error).context(std::string(kConnectFailure) + std::string(pipe_name));
}

}  // namespace

PipeLineWriter whole_line_writer(std::string_view request) {
  // One write for the line and its feed: the host wakes once for the whole request.
  return [request](const PipePut& put) {
    std::string line_out;
    line_out.reserve(request.size() + 1);
    line_out.append(request).push_back('\n');
    return put(line_out);
  };
}

Result<std::string> send_pipe_request(std::string_view pipe_name, std::string_view request) {
  return send_pipe_request(pipe_name, whole_line_writer(request));
}

Result<platform::PipeHandle> open_and_send_request(std::string_view pipe_name,
                                                   const PipeLineWriter& write_line) {
  std::optional<platform::PipeHandle> pipe;
  Error last_error;
  std::optional<Error> busy;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    auto opened = platform::open_pipe(pipe_name);
    if (opened) {
      pipe.emplace(std::move(*opened));
      break;
    }
    // A null handle ends the attempts at once instead of being retried like other open failures.
    if (opened.error().null_handle) {
      return fail(std::move(opened.error().error).context("invalid Windows handle"));
    }
    last_error = std::move(opened.error().error);
    // Kept apart because a later attempt may replace last_error with not-found.
    if (last_error.os_code() == platform::kPipeBusy) busy = last_error;
    platform::sleep_ms(kOpenRetryMs);
  }
  if (!pipe) {
    // A host found busy once is there, even when a later attempt fell between two of its
    // instances: only a pipe that no attempt found is gone.
    if (busy && platform::is_not_found(last_error)) last_error = std::move(*busy);
    return fail(connect_failure(std::move(last_error), pipe_name));
  }

  // Written only after a successful open; a write error is returned without the connect context,
  // so is_pipe_not_found never matches it.
  auto written =
      write_line([&](std::string_view bytes) { return write_all_to_handle(*pipe, bytes); });
  if (!written) return fail(std::move(written.error()));
  return std::move(*pipe);
}

bool is_pipe_not_found(const Error& error) {
  // Both must hold: a not-found OS error, and some context in the chain that starts with
  // kConnectFailure.
  return platform::is_not_found(error) &&
         std::ranges::any_of(error.chain(), [](const std::string& message) {
           return message.starts_with(kConnectFailure);
         });
}

Error pipe_busy_error(std::string_view pipe_name) {
  // Shaped like a real busy open failure, with the same context prefix that open_and_send_request
  // adds.
  return connect_failure(platform::os_error(platform::kPipeBusy), pipe_name);
}

Error reply_read_error(Error error, std::string_view pipe_name) {
  // Every read failure gets this timeout context, whatever its cause.
  return std::move(error).context("timed out waiting for response from " + std::string(pipe_name));
}

Result<std::string> send_pipe_request(std::string_view pipe_name,
                                      const PipeLineWriter& write_line) {
  auto pipe = open_and_send_request(pipe_name, write_line);
  if (!pipe) return fail(std::move(pipe.error()));
  auto line = read_pipe_line(*pipe, kPipeReplyLimit);
  if (!line) return fail(reply_read_error(std::move(line.error()), pipe_name));
  return line;
}

}  // namespace vesk
