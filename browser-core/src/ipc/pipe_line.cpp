#include "ipc/pipe_line.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "text/utf8.h"

namespace vesk {
namespace {

// A peek looks at this much at first and grows to what the pipe reports waiting, up to the cap.
constexpr size_t kMinPeekBlock = 4 * 1024;
constexpr size_t kMaxPeekBlock = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kIdlePoll{5};

// Consumes exactly `count` bytes that a peek has shown to be waiting; fewer only when the other
// end goes away first (`ended`). Returns how many were consumed.
Result<size_t> consume(PipeByteSource& source, char* out, size_t count, bool& ended) {
  size_t done = 0;
  while (done < count) {
    auto n = source.read(std::span<char>(out + done, count - done));
    if (!n) {
      if (n.error().os_code() == platform::kBrokenPipe) {
        ended = true;
        return done;
      }
      return fail(std::move(n.error()).context("ReadFile failed"));
    }
    if (*n == 0) platform::sleep_ms(kIdlePoll.count());
    done += std::min(*n, count - done);
  }
  return done;
}

}  // namespace

Result<platform::PipePeek> PipeHandleSource::peek(std::span<char> buf) {
  return platform::peek_pipe(pipe_, buf);
}
Result<size_t> PipeHandleSource::read(std::span<char> out) { return platform::read_pipe(pipe_, out); }
Result<bool> PipeHandleSource::wait_readable(std::optional<uint64_t> timeout_ms) {
  return platform::wait_pipe_readable(pipe_, timeout_ms);
}

Result<std::string> read_line_from(PipeByteSource& source,
                                   std::optional<std::chrono::milliseconds> time_limit) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (time_limit && *time_limit >= std::chrono::milliseconds::zero() &&
      *time_limit < std::chrono::hours(24 * 365 * 100)) {
    deadline = Clock::now() + *time_limit;
  }

  std::string line;
  size_t block = kMinPeekBlock;
  for (;;) {
    // Peek straight into the line's own buffer, then consume exactly up to the line feed: the
    // bytes are copied once from the peek and once (in place) by the read, nothing after the
    // line feed is taken, and no byte costs a system call of its own.
    const size_t old_size = line.size();
    Result<platform::PipePeek> peeked = platform::PipePeek{};
    line.resize_and_overwrite(old_size + block, [&](char* buf, size_t) {
      peeked = source.peek(std::span<char>(buf + old_size, block));
      return old_size + (peeked ? std::min(peeked->copied, block) : 0);
    });
    if (!peeked) {
      line.resize(old_size);
      if (peeked.error().os_code() == platform::kBrokenPipe && !line.empty()) break;
      return fail(std::move(peeked.error()).context("PeekNamedPipe failed"));
    }
    const size_t copied = line.size() - old_size;
    if (copied == 0) {
      std::optional<uint64_t> wait_ms;
      if (deadline) {
        const auto now = Clock::now();
        if (now >= *deadline) return fail("timed out waiting for vesk-browser pipe response");
        wait_ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      }
      auto ready = source.wait_readable(wait_ms);
      if (!ready) platform::sleep_ms(kIdlePoll.count());
      continue;
    }
    // More is waiting than fitted: take bigger blocks from now on.
    block = std::clamp<uint64_t>(peeked->available, block, kMaxPeekBlock);

    char* start = line.data() + old_size;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', copied));
    const bool has_feed = feed != nullptr;
    const size_t take = has_feed ? static_cast<size_t>(feed - start) + 1 : copied;
    bool ended = false;
    auto consumed = consume(source, start, take, ended);
    if (!consumed) return fail(std::move(consumed.error()));
    line.resize(old_size + *consumed);
    if (ended) {
      if (line.empty()) return fail(platform::os_error(platform::kBrokenPipe).context("ReadFile failed"));
      break;
    }
    if (has_feed) {
      line.pop_back();
      break;
    }
  }
  if (auto r = check_utf8(line); !r) return fail(std::move(r.error()));
  return line;
}

Result<std::string> read_pipe_line(const platform::PipeHandle& pipe,
                                   std::optional<std::chrono::milliseconds> time_limit) {
  PipeHandleSource source(pipe);
  return read_line_from(source, time_limit);
}

Result<void> write_all_to_handle(const platform::PipeHandle& pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = platform::write_pipe(pipe, bytes);
    if (!n) return fail(std::move(n.error()).context("WriteFile failed"));
    bytes.remove_prefix(std::min(*n, bytes.size()));
  }
  return {};
}

Result<void> check_utf8(std::string_view bytes) {
  if (auto fault = utf8_fault(bytes)) return fail(std::move(*fault));
  return {};
}

}  // namespace vesk
