/*
 * Builds 16 lower-case hex digits from eight random bytes, using a mix of the two clocks when the
 * random source fails.
 */
#include "platform/scratch_name.h"

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace vesk::platform::detail {

std::string scratch_suffix() {
  std::array<uint8_t, 8> bytes{};
  if (!random_bytes(bytes)) {
    uint64_t t = wall_clock_ms() ^ monotonic_ms();
    for (auto& b : bytes) {
      // Lowest byte of t goes first.
      b = static_cast<uint8_t>(t);
      t >>= 8;
    }
  }
  std::string out;
  for (uint8_t b : bytes) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

}  // namespace vesk::platform::detail
