#pragma once
// For the fuzz targets: a pipe peer that has sent everything and closed.

#include <algorithm>
#include <span>
#include <string_view>

#include "ipc/pipe_line.h"
#include "platform/platform.h"

namespace vesk::fuzz {

/// Hands out the bytes at most `piece` at a time; then the pipe has ended.
class ClosedPeer : public PipeByteSource {
 public:
  ClosedPeer(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
  Result<platform::PipePeek> peek(std::span<char> buf) override {
    if (bytes_.empty()) return fail(platform::os_error(platform::kBrokenPipe));
    const size_t n = std::min({buf.size(), bytes_.size(), piece_});
    std::copy_n(bytes_.data(), n, buf.data());
    return platform::PipePeek{n, bytes_.size()};
  }
  Result<size_t> read(std::span<char> out) override {
    if (bytes_.empty()) return fail(platform::os_error(platform::kBrokenPipe));
    const size_t n = std::min({out.size(), bytes_.size(), piece_});
    std::copy_n(bytes_.data(), n, out.data());
    bytes_.remove_prefix(n);
    return n;
  }
  Result<bool> wait_readable(std::optional<uint64_t>) override { return true; }
  size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t piece_;
};

}  // namespace vesk::fuzz
