// libFuzzer target: any bytes through the strict reader, the generic value and the writers.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "json/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto node = vesk::json::parse_document(text);
  if (!node) return 0;
  nlohmann::json value = vesk::json::to_value(*node);
  // Whatever was accepted must print and read back to the same value.
  auto again = vesk::json::parse_value(vesk::json::dump_compact(value));
  if (!again || *again != value) __builtin_trap();
  (void)vesk::json::dump_pretty(value);
  std::string s;
  std::optional<uint64_t> n;
  vesk::json::RecordReader reader("struct Fuzz");
  reader.required("a", s).optional("b", n).min_elements(1);
  (void)reader.read(*node);
  return 0;
}
