#include "text/ascii.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AsciiLower, OnlyAsciiCapitalsChange) {
  EXPECT_EQ(ascii_lower("MiXeD \xc3\x84 Z@["), "mixed \xc3\x84 z@[");
}

}  // namespace
}  // namespace vesk
