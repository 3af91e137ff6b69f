#include "ipc/pipe_line.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "text/utf8.h"

namespace vesk {
namespace {

// A peek looks at this much at first and grows to what the pipe reports waiting, up to the cap.
constexpr size_t kMinPeekBlock = LineReader::kFirstBlock;
constexpr size_t kMaxPeekBlock = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kIdlePoll{5};
// A line that has grown past kLongLine is taken to be long and gets kLongLineRoom at once. Room
// that is never written costs address space, not memory; every move of a long line to a bigger
// buffer touches all of it again, which costs about as much as reading it.
constexpr size_t kLongLine = 1024 * 1024;
constexpr size_t kLongLineRoom = 64 * 1024 * 1024;

// How many bytes to peek at the end of `line`: `block`, or what still fits without moving the
// line when that is a block's worth; otherwise the line is given more room first.
size_t make_room(std::string& line, size_t block) {
  const size_t spare = line.capacity() - line.size();
  if (spare >= std::min(block, kMinPeekBlock)) return std::min(block, spare);
  size_t room = std::max(line.size() + block, 2 * line.capacity());
  if (line.size() >= kLongLine) room = std::max(room, kLongLineRoom);
  line.reserve(room);
  return block;
}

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

namespace {

std::optional<LineReader::Clock::time_point> deadline_after(
    std::optional<std::chrono::milliseconds> limit) {
  if (!limit || *limit < std::chrono::milliseconds::zero() ||
      *limit >= std::chrono::hours(24 * 365 * 100)) {
    return std::nullopt;
  }
  return LineReader::Clock::now() + *limit;
}

}  // namespace

LineReader::LineReader(PipeByteSource& source, std::optional<std::chrono::milliseconds> time_limit)
    : source_(source), idle_deadline_(deadline_after(time_limit)) {}

LineReader LineReader::whole_within(PipeByteSource& source, std::chrono::milliseconds time_limit) {
  LineReader reader(source, std::nullopt);
  reader.whole_deadline_ = deadline_after(time_limit);
  return reader;
}

Result<size_t> LineReader::next(std::span<char> buf) {
  while (!ended_) {
    if (whole_deadline_ && Clock::now() >= *whole_deadline_) {
      return fail("timed out waiting for the request line");
    }
    // Peek straight into the caller's buffer, then consume exactly up to the line feed: the bytes
    // are copied once from the peek and once (in place) by the read, nothing after the line feed
    // is taken, and no byte costs a system call of its own.
    auto peeked = source_.peek(buf);
    if (!peeked) {
      if (peeked.error().os_code() == platform::kBrokenPipe && length_ > 0) break;
      return fail(std::move(peeked.error()).context("PeekNamedPipe failed"));
    }
    const size_t copied = std::min(peeked->copied, buf.size());
    if (copied == 0) {
      const auto now = Clock::now();
      std::optional<Clock::time_point> until = whole_deadline_;
      if (idle_deadline_) {
        if (now >= *idle_deadline_) return fail("timed out waiting for vesk-browser pipe response");
        until = until ? std::min(*until, *idle_deadline_) : *idle_deadline_;
      }
      std::optional<uint64_t> wait_ms;
      if (until) wait_ms = now >= *until ? 0 : std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
      auto ready = source_.wait_readable(wait_ms);
      if (!ready) platform::sleep_ms(kIdlePoll.count());
      continue;
    }
    // More is waiting than fitted: take bigger blocks from now on.
    block_ = std::clamp<uint64_t>(peeked->available, block_, kMaxPeekBlock);

    const auto* feed = static_cast<const char*>(std::memchr(buf.data(), '\n', copied));
    const size_t take = feed ? static_cast<size_t>(feed - buf.data()) + 1 : copied;
    bool ended = false;
    auto consumed = consume(source_, buf.data(), take, ended);
    if (!consumed) return fail(std::move(consumed.error()));
    const bool got_feed = feed && *consumed == take;
    const size_t line_bytes = got_feed ? *consumed - 1 : *consumed;
    length_ += line_bytes;
    if (ended && length_ == 0) {
      return fail(platform::os_error(platform::kBrokenPipe).context("ReadFile failed"));
    }
    ended_ = ended || got_feed;
    if (line_bytes > 0) return line_bytes;
  }
  ended_ = true;
  return size_t{0};
}

namespace {

// Reads the line, keeping its first `keep` bytes.
Result<CappedLine> read_line_core(LineReader& reader, size_t keep) {
  CappedLine out;
  std::string& line = out.text;
  std::string scratch;  // where bytes beyond what is kept are read and thrown away
  for (;;) {
    Result<size_t> got = size_t{0};
    if (line.size() < keep) {
      const size_t old_size = line.size();
      const size_t want = make_room(line, std::min(reader.block(), keep - old_size));
      line.resize_and_overwrite(old_size + want, [&](char* buf, size_t) {
        got = reader.next(std::span<char>(buf + old_size, want));
        return old_size + (got ? *got : 0);
      });
    } else {
      scratch.resize(std::min(reader.block(), kMinPeekBlock * 16));
      got = reader.next(scratch);
    }
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
  }
  out.length = reader.length();
  out.cut = out.length > line.size();
  return out;
}

}  // namespace

Result<std::string> read_line_from(PipeByteSource& source,
                                   std::optional<std::chrono::milliseconds> time_limit) {
  LineReader reader(source, time_limit);
  auto line = read_line_core(reader, SIZE_MAX);
  if (!line) return fail(std::move(line.error()));
  if (auto r = check_utf8(line->text); !r) return fail(std::move(r.error()));
  return std::move(line->text);
}

Result<CappedLine> read_capped_line(PipeByteSource& source, size_t cap,
                                    std::chrono::milliseconds time_limit) {
  LineReader reader = LineReader::whole_within(source, time_limit);
  auto line = read_line_core(reader, cap);
  if (!line) return fail(std::move(line.error()));
  if (!line->cut) {
    if (auto r = check_utf8(line->text); !r) return fail(std::move(r.error()));
  }
  return line;
}

Result<std::string> read_pipe_line(const platform::PipeHandle& pipe,
                                   std::optional<std::chrono::milliseconds> time_limit) {
  PipeHandleSource source(pipe);
  return read_line_from(source, time_limit);
}

Result<void> write_all_to_handle(const platform::PipeHandle& pipe, std::string_view bytes,
                                 std::optional<std::chrono::milliseconds> time_limit) {
  std::optional<uint64_t> limit_ms;
  if (time_limit) limit_ms = static_cast<uint64_t>(std::max<int64_t>(time_limit->count(), 0));
  while (!bytes.empty()) {
    auto n = platform::write_pipe(pipe, bytes, limit_ms);
    if (!n) return fail(std::move(n.error()).context("WriteFile failed"));
    bytes.remove_prefix(std::min(*n, bytes.size()));
  }
  return {};
}

void Utf8Check::add(std::string_view piece) {
  if (fault_) return;
  std::string joined;
  if (!held_.empty()) {
    joined = std::move(held_);
    joined.append(piece);
    piece = joined;
  }
  // A sequence that the piece leaves unfinished waits for the next one.
  const size_t whole = utf8_complete_prefix(piece);
  for (size_t i = 0; i < whole;) {
    if (static_cast<unsigned char>(piece[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence seq = utf8_sequence_at(piece, i);
    if (!seq.whole()) {
      fault_ = "invalid utf-8 sequence of " + std::to_string(std::max<size_t>(seq.fitting, 1)) +
               " bytes from index " + std::to_string(at_ + i);
      return;
    }
    i += seq.width;
  }
  held_.assign(piece.substr(whole));
  at_ += whole;
}

Result<void> Utf8Check::finish() const {
  if (fault_) return fail(*fault_);
  if (!held_.empty()) return fail("incomplete utf-8 byte sequence from index " + std::to_string(at_));
  return {};
}

Result<void> check_utf8(std::string_view bytes) {
  if (auto fault = utf8_fault(bytes)) return fail(std::move(*fault));
  return {};
}

}  // namespace vesk
