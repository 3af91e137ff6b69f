#pragma once
// Reading one line from a pipe and writing whole buffers to it, on either end of a connection.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "platform/pipe.h"

namespace vesk {

/// What the line reader needs of a pipe: look at the waiting bytes, read some, wait for more.
/// The real pipe is PipeHandleSource; tests and the fuzzer feed bytes from memory.
class PipeByteSource {
 public:
  virtual ~PipeByteSource() = default;
  /// Copies waiting bytes into `buf` without consuming them; `available` counts them all.
  virtual Result<platform::PipePeek> peek(std::span<char> buf) = 0;
  /// Consumes at most `out.size()` bytes.
  virtual Result<size_t> read(std::span<char> out) = 0;
  /// Waits until bytes or the end are there (true), or the time passed (false).
  virtual Result<bool> wait_readable(std::optional<uint64_t> timeout_ms) = 0;
};

/// A PipeByteSource over an open pipe handle.
class PipeHandleSource final : public PipeByteSource {
 public:
  explicit PipeHandleSource(const platform::PipeHandle& pipe) : pipe_(pipe) {}
  Result<platform::PipePeek> peek(std::span<char> buf) override;
  Result<size_t> read(std::span<char> out) override;
  Result<bool> wait_readable(std::optional<uint64_t> timeout_ms) override;

 private:
  const platform::PipeHandle& pipe_;
};

/// The bytes of one line as they arrive, under the rules of read_line_from (or, made by
/// whole_within, of read_capped_line's time limit), without the UTF-8 check.
class LineReader {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kFirstBlock = 4 * 1024;

  /// `time_limit` applies only while nothing is available.
  LineReader(PipeByteSource& source, std::optional<std::chrono::milliseconds> time_limit);
  /// The whole line must arrive within `time_limit`.
  static LineReader whole_within(PipeByteSource& source, std::chrono::milliseconds time_limit);

  /// Puts the next bytes of the line into `buf` (not empty) and gives their number: at least
  /// one, or none once the line has ended (its line feed is consumed, not given).
  Result<size_t> next(std::span<char> buf);
  /// A good size for the next buffer: what the pipe last showed waiting, within bounds.
  size_t block() const { return block_; }
  /// The line's bytes given so far.
  uint64_t length() const { return length_; }

 private:
  PipeByteSource& source_;
  std::optional<Clock::time_point> idle_deadline_;   // looked at only while nothing is available
  std::optional<Clock::time_point> whole_deadline_;  // looked at all the time
  size_t block_ = kFirstBlock;
  uint64_t length_ = 0;
  bool ended_ = false;
};

/// Reads one line: the bytes up to the first line feed (not kept), or up to the end of the pipe
/// when at least one byte came. Nothing after the line feed is consumed. The time limit applies
/// only while nothing is available; once bytes flow the reader waits for the line's end however
/// long it takes. Errors: "timed out waiting for vesk-browser pipe response",
/// "PeekNamedPipe failed: <os error>", "ReadFile failed: <os error>", or the UTF-8 decoding error
/// of the collected bytes.
Result<std::string> read_line_from(PipeByteSource& source,
                                   std::optional<std::chrono::milliseconds> time_limit);

/// read_line_from on an open pipe handle.
Result<std::string> read_pipe_line(const platform::PipeHandle& pipe,
                                   std::optional<std::chrono::milliseconds> time_limit);

/// A line read with a cap on what is kept.
struct CappedLine {
  std::string text;     ///< the line, or its first `cap` bytes when it was longer
  uint64_t length = 0;  ///< the whole line's length in bytes, line feed not counted
  bool cut = false;     ///< longer than the cap: the rest was read and thrown away
};

/// Reads one line as read_line_from does, for a server that must not be held by its client: only
/// the first `cap` bytes are kept (the rest is read up to the line feed and discarded, so no
/// byte after the line feed is consumed), and the whole line must arrive within `time_limit`
/// ("timed out waiting for the request line" otherwise). A line that was cut is not checked for
/// UTF-8.
Result<CappedLine> read_capped_line(PipeByteSource& source, size_t cap,
                                    std::chrono::milliseconds time_limit);

/// Writes every byte, one write call after another; "WriteFile failed: <os error>" on failure.
/// An empty buffer writes nothing. With a time limit, a write call that makes no progress within
/// it fails with kPipeTimeout.
Result<void> write_all_to_handle(const platform::PipeHandle& pipe, std::string_view bytes,
                                 std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

/// Checks that the bytes are UTF-8; the error names the bad sequence and its byte index.
Result<void> check_utf8(std::string_view bytes);

/// check_utf8 of bytes that arrive in pieces, with the same verdict as on all of them at once.
class Utf8Check {
 public:
  void add(std::string_view piece);
  /// The verdict, after the last piece.
  Result<void> finish() const;

 private:
  std::string held_;  // the start of a sequence that the next piece may finish
  uint64_t at_ = 0;   // the index of held_'s first byte among all the bytes
  std::optional<std::string> fault_;
};

}  // namespace vesk
