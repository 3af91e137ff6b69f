// libFuzzer target: any bytes as a session file; an accepted record must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "session/session_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto session = vesk::parse_session_info(text);
  if (!session) return 0;
  auto written = vesk::write_session_info_pretty(*session);
  if (!written) __builtin_trap();  // the reader accepts only valid UTF-8
  auto back = vesk::parse_session_info(*written);
  if (!back || !(*back == *session)) __builtin_trap();
  (void)vesk::serialize_session_info(*session).dump();
  return 0;
}
