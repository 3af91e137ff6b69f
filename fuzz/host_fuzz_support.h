#pragma once
// For the fuzz targets of the host's pipe: a peer that has sent everything and closed, and the
// host's shared state with an extension that takes every message.

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "host/host_shared.h"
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

class DiscardOutput : public NativeOutput {
 public:
  Result<void> write(std::string_view) override { return {}; }
  Result<void> flush() override { return {}; }
};

/// One HostShared for the process. Without a data directory the host log is skipped, so nothing
/// is written to disk.
inline HostShared& shared() {
  static HostShared* shared = [] {
    platform::set_env("LOCALAPPDATA", std::nullopt);
    auto* s = new HostShared;
    s->session_record = std::make_shared<LockedSession>();
    s->session_record->info.sessionId = "fuzz";
    s->native_out.output = std::make_unique<DiscardOutput>();
    return s;
  }();
  return *shared;
}

}  // namespace vesk::fuzz
