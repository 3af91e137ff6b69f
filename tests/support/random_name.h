#pragma once
// Names that no concurrent run picks (other checkouts, the other build's tests).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vesk::testing {

/// Lower-case hex digits of `Bytes` random bytes.
template <size_t Bytes = 4>
std::string random_hex() {
  std::array<uint8_t, Bytes> random{};
  EXPECT_TRUE(platform::random_bytes(random));
  std::string hex;
  for (uint8_t b : random) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

}  // namespace vesk::testing
