#include "ipc/pipe_line.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Bytes from memory. `visible` bytes are there at once; the rest keep arriving, one byte `drip`
// after the previous one was taken. After the last byte the other end closes or stays silent.
class ScriptedSource : public PipeByteSource {
 public:
  ScriptedSource(std::string data, size_t visible, bool closes,
                 std::chrono::milliseconds drip = 0ms)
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

TEST(ReadLine, StopsAtTheLineFeedWithoutConsumingWhatFollows) {
  // Several peek blocks; and a line long enough to be given its large room on the way.
  for (size_t size : {200'000, 3'000'000}) {
    std::string big(size, 'x');
    big[size / 2] = 'm';
    ScriptedSource source(big + "\nnext line\n", SIZE_MAX, true);
    auto line = read_line_from(source, 35s);
    ASSERT_TRUE(line) << line.error().to_string();
    EXPECT_TRUE(*line == big) << "got " << line->size() << " bytes";
    EXPECT_EQ(source.consumed(), big.size() + 1);
    EXPECT_EQ(read_line_from(source, 35s).value(), "next line");
  }
}

TEST(ReadLine, EndOfPipeAndTimeLimit) {
  struct Case {
    const char* name;
    ScriptedSource source;
    std::optional<std::chrono::milliseconds> limit;
    std::string want;  // the line, or the error text when it starts with "!"
  };
  Case cases[] = {
      {"part of a line then closed", ScriptedSource("{\"id\":", SIZE_MAX, true), 35s, "{\"id\":"},
      {"closed before anything", ScriptedSource("", 0, true), 35s,
       "!PeekNamedPipe failed: The pipe has been ended. (os error 109)"},
      {"silent", ScriptedSource("", 0, false), 60ms,
       "!timed out waiting for vesk-browser pipe response"},
      {"stops mid-line", ScriptedSource("abc", SIZE_MAX, false), 60ms,
       "!timed out waiting for vesk-browser pipe response"},
      {"slow but flowing", ScriptedSource("0123456789\n", 1, false, 20ms), 50ms, "0123456789"},
      {"not UTF-8", ScriptedSource("ok\xff\n", SIZE_MAX, false), 35s,
       "!invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (auto& c : cases) {
    auto line = read_line_from(c.source, c.limit);
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(line) << c.name;
      EXPECT_EQ(line.error().to_string(), c.want.substr(1)) << c.name;
    } else {
      ASSERT_TRUE(line) << c.name << ": " << line.error().to_string();
      EXPECT_EQ(*line, c.want) << c.name;
    }
  }
}

TEST(ReadCappedLine, KeepsTheCapAndDiscardsTheRestOfTheLineOnly) {
  struct Case {
    const char* name;
    std::string line;  // sent with a line feed and "next" after it
    size_t cap;
    bool cut;
  };
  const std::string big(300'000, 'b');  // spans several peek blocks
  const Case cases[] = {
      {"shorter", "abc", 10, false},
      {"exactly the cap", "0123456789", 10, false},
      {"one over", "0123456789!", 10, true},
      {"far over", big, 1000, true},
      {"empty", "", 10, false},
  };
  for (const auto& c : cases) {
    ScriptedSource source(c.line + "\nnext\n", SIZE_MAX, true);
    auto got = read_capped_line(source, c.cap, 5s);
    ASSERT_TRUE(got) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(got->cut, c.cut) << c.name;
    EXPECT_EQ(got->length, c.line.size()) << c.name;
    EXPECT_TRUE(got->text == c.line.substr(0, c.cap)) << c.name;
    EXPECT_EQ(source.consumed(), c.line.size() + 1) << c.name;
    EXPECT_EQ(read_line_from(source, 5s).value_or("?"), "next") << c.name;
  }
}

TEST(ReadCappedLine, TheWholeLineMustComeInTime) {
  // Silent, stopped part-way, and flowing too slowly for the limit: all fail alike.
  ScriptedSource silent("", 0, false);
  ScriptedSource stopped("{\"id\":", SIZE_MAX, false);
  ScriptedSource dripping(std::string(100, 'x') + "\n", 1, false, 20ms);
  for (ScriptedSource* source : {&silent, &stopped, &dripping}) {
    auto got = read_capped_line(*source, 1000, 300ms);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "timed out waiting for the request line");
  }
  // Over the cap and then closed: the line ends there, still cut.
  ScriptedSource closed(std::string(50, 'x'), SIZE_MAX, true);
  auto got = read_capped_line(closed, 10, 5s);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->cut);
  EXPECT_EQ(got->length, 50u);
}

}  // namespace
}  // namespace vesk
