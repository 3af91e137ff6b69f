#pragma once
// The run's own measure of how slow the machine is while a test times something: the time to
// start a trivial program and see it end, which Wine makes many times longer than the stand-in,
// and a loaded machine longer again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "support/child_program.h"

namespace vesk::testing {

/// Starts the child program with nothing to do and waits for its end; the milliseconds it took.
inline uint64_t trivial_program_ms() {
  const uint64_t start = platform::monotonic_ms();
  platform::Process child = start_sleeper(0);
  EXPECT_TRUE(child.wait(600'000).value_or(std::nullopt).has_value());
  return platform::monotonic_ms() - start;
}

/// Measured when made and again when asked, around what the test times.
class LoadBaseline {
 public:
  LoadBaseline() : before_(trivial_program_ms()) {}

  /// The room above the time that a timed step is meant to take: 2 s (a few rounds of work on a
  /// quiet machine, Wine's included) and four times the slower of the two measures.
  uint64_t room_ms() const { return 2'000 + 4 * std::max(before_, trivial_program_ms()); }

 private:
  uint64_t before_;
};

}  // namespace vesk::testing
