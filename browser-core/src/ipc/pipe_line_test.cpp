/*
 * Tests the line reader, the capped reader and the piecewise UTF-8 check against ScriptedSource.
 * That source serves bytes from memory, showing a given count at once, dripping the rest and then
 * closing or staying silent. The checks cover what is returned, how much of the source is
 * consumed, end-of-pipe handling, both kinds of time limit, and whether pieces and the whole give
 * the same UTF-8 verdict.
 */
#include "ipc/pipe_line.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/scripted_source.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSource;

TEST(ReadLine, StopsAtTheLineFeedWithoutConsumingWhatFollows) {
  // Several peek blocks; and a line long enough to be given its large room on the way.
  for (size_t size : {size_t{200'000}, size_t{3'000'000}}) {
    std::string big(size, 'x');
    // A single different byte in the middle shows up if any block is dropped, repeated or
    // misplaced.
    big[size / 2] = 'm';
    // The whole line is visible at once, but the source's short reads of at most 70000 bytes make
    // consume loop.
    ScriptedSource source(big + "\nnext line\n", SIZE_MAX, true);
    auto line = read_line_from(source, 35s);
    ASSERT_TRUE(line) << line.error().to_string();
    // Comparing with == makes a failure print only the size, not megabytes of bytes.
    EXPECT_TRUE(*line == big) << "got " << line->size() << " bytes";
    // Only the line and its line feed are consumed; "next line" is still there for the second
    // read.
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
  // "closed before anything" fails because the broken pipe comes while the line is still empty.
  // "stops mid-line" times out because the idle deadline, fixed at construction, has passed by the
  // time peeks come back empty. In "slow but flowing" each peek waits 20 ms and then shows one
  // byte, so no peek is empty. The 50 ms limit is therefore never consulted, though 11 × 20 ms
  // exceeds it.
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

TEST(Utf8Check, InPiecesGivesTheVerdictOnTheWhole) {
  const std::string cases[] = {
      "plain",
      "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9",
      "ab\xFF",
      "\xE2\x82x",
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\x80\x80\x80\x80",
      "\xED\xA0\x80",
      "ok \xC3\xA9 then \xE2\x28\xA1 and \xFF",
  };
  for (const std::string& bytes : cases) {
    auto whole = check_utf8(bytes);
    const std::string want = whole ? "ok" : whole.error().to_string();
    // Pieces of one to four bytes split multi-byte sequences at every offset. The last piece may
    // be shorter.
    for (size_t size = 1; size <= 4; ++size) {
      Utf8Check check;
      for (size_t at = 0; at < bytes.size(); at += size) check.add(std::string_view(bytes).substr(at, size));
      auto got = check.finish();
      EXPECT_EQ(got ? "ok" : got.error().to_string(), want) << "pieces of " << size << ": " << bytes;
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
  // A line of exactly the cap is not cut, because cut means the length exceeds what was kept. An
  // empty line gives length 0 with only its line feed consumed.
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
    // Even a cut line is consumed up to its line feed, with the bytes beyond the cap read and
    // thrown away.
    EXPECT_EQ(source.consumed(), c.line.size() + 1) << c.name;
    EXPECT_EQ(read_line_from(source, 5s).value_or("?"), "next") << c.name;
  }
}

TEST(ReadCappedLine, TheWholeLineMustComeInTime) {
  // Silent, stopped part-way, and flowing too slowly for the limit: all fail alike.
  ScriptedSource silent("", 0, false);
  ScriptedSource stopped("{\"id\":", SIZE_MAX, false);
  // At 20 ms per byte, 101 bytes take about 2 s, far beyond the 300 ms limit. The whole-line
  // deadline is checked on every pass, so steady flow does not help.
  ScriptedSource dripping(std::string(100, 'x') + "\n", 1, false, 20ms);
  for (ScriptedSource* source : {&silent, &stopped, &dripping}) {
    auto got = read_capped_line(*source, 1000, 300ms);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "timed out waiting for the request line");
  }
  // Over the cap and then closed: the line ends there, still cut.
  ScriptedSource closed(std::string(50, 'x'), SIZE_MAX, true);
  // The end of the pipe after some bytes ends the line. Length counts all 50 bytes, while text
  // keeps 10.
  auto got = read_capped_line(closed, 10, 5s);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->cut);
  EXPECT_EQ(got->length, 50u);
}

}  // namespace
}  // namespace vesk
