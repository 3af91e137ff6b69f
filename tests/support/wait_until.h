#pragma once
// Waiting in a test for something another thread or process brings about.

#include <cstdint>

#include "platform/platform.h"

namespace vesk::testing {

/// Looks every 10 ms until `condition()` holds; false when it still does not after `ms`.
template <typename Condition>
bool wait_until(Condition condition, uint64_t ms = 30'000) {
  const uint64_t deadline = platform::monotonic_ms() + ms;
  while (!condition()) {
    if (platform::monotonic_ms() >= deadline) return false;
    platform::sleep_ms(10);
  }
  return true;
}

}  // namespace vesk::testing
