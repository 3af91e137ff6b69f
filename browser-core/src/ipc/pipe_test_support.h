#pragma once
// For the tests of pipe readers: a pipe peer scripted from memory.

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "ipc/pipe_line.h"
#include "platform/platform.h"

namespace vesk {

// Bytes from memory. `visible` bytes are there at once; the rest keep arriving, one byte `drip`
// after the previous one was taken. After the last byte the other end closes or stays silent.
class ScriptedSource : public PipeByteSource {
 public:
  ScriptedSource(std::string data, size_t visible, bool closes,
                 std::chrono::milliseconds drip = std::chrono::milliseconds(0))
      : data_(std::move(data)), visible_(std::min(visible, data_.size())), closes_(closes),
        drip_(drip) {}

  Result<platform::PipePeek> peek(std::span<char> buf) override {
    if (pos_ == visible_ && visible_ < data_.size()) {
      std::this_thread::sleep_for(drip_);
      ++visible_;
    }
    if (pos_ == visible_ && ended()) return fail(platform::os_error(platform::kBrokenPipe));
    const size_t n = std::min(buf.size(), visible_ - pos_);
    std::copy_n(data_.data() + pos_, n, buf.data());
    return platform::PipePeek{n, visible_ - pos_};
  }
  Result<size_t> read(std::span<char> out) override {
    if (pos_ == visible_ && ended()) return fail(platform::os_error(platform::kBrokenPipe));
    const size_t n = std::min({out.size(), visible_ - pos_, size_t{70000}});  // short reads too
    std::copy_n(data_.data() + pos_, n, out.data());
    pos_ += n;
    return n;
  }
  Result<bool> wait_readable(std::optional<uint64_t> timeout_ms) override {
    if (pos_ < visible_ || ended()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(timeout_ms.value_or(50), 50)));
    return false;
  }
  size_t consumed() const { return pos_; }

 private:
  bool ended() const { return closes_ && visible_ == data_.size(); }
  std::string data_;
  size_t visible_;
  bool closes_;
  std::chrono::milliseconds drip_;
  size_t pos_ = 0;
};

}  // namespace vesk
