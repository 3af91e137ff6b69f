// libFuzzer target: any bytes as a launcher record; an accepted record must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher_record/launcher_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = vesk::parse_launcher_metadata(text);
  if (!record) return 0;
  auto written = vesk::serialize_launcher_metadata(*record);
  if (!written) __builtin_trap();  // the reader accepts only valid UTF-8
  auto back = vesk::parse_launcher_metadata(*written);
  if (!back || !(*back == *record)) __builtin_trap();
  return 0;
}
