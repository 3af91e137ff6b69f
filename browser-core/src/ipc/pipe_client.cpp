#include "ipc/pipe_client.h"

#include <chrono>
#include <utility>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk {
namespace {

constexpr int kOpenAttempts = 20;
constexpr uint64_t kOpenRetryMs = 50;
constexpr std::chrono::seconds kReplyLimit{35};

}  // namespace

Result<std::string> send_pipe_request(std::string_view pipe_name, std::string_view request) {
  std::optional<platform::PipeHandle> pipe;
  Error last_error;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    auto opened = platform::open_pipe(pipe_name);
    if (opened) {
      pipe.emplace(std::move(*opened));
      break;
    }
    if (opened.error().null_handle) {
      return fail(std::move(opened.error().error).context("invalid Windows handle"));
    }
    last_error = std::move(opened.error().error);
    platform::sleep_ms(kOpenRetryMs);
  }
  if (!pipe) {
    return fail(std::move(last_error)
                    .context("failed to connect to vesk-browser pipe " + std::string(pipe_name)));
  }

  if (auto r = write_all_to_handle(*pipe, request); !r) return fail(std::move(r.error()));
  if (auto r = write_all_to_handle(*pipe, "\n"); !r) return fail(std::move(r.error()));
  auto line = read_pipe_line(*pipe, kReplyLimit);
  if (!line) {
    return fail(std::move(line.error())
                    .context("timed out waiting for response from " + std::string(pipe_name)));
  }
  return line;
}

}  // namespace vesk
