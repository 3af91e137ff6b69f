#pragma once
// The line a request writer hands to the pipe, gathered into one text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ipc/pipe_client.h"

namespace vesk::testing {

/// The line `write` writes, without its line feed; a test failure when it fails or has none.
inline std::string line_of(const PipeLineWriter& write) {
  std::string line;
  EXPECT_TRUE(write([&](std::string_view piece) {
    line += piece;
    return Result<void>();
  }));
  EXPECT_TRUE(line.ends_with('\n'));
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

}  // namespace vesk::testing
