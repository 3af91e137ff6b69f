// libFuzzer target: any bytes through the redactor, as text and, when they are JSON, as a value.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "redaction/redaction.h"
#include "text/utf8.h"

namespace {

// After redact_json no member with a sensitive key keeps its value.
bool secrets_masked(const nlohmann::json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (vesk::is_sensitive_key(key) ? member != vesk::kRedacted : !secrets_masked(member)) {
        return false;
      }
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (!secrets_masked(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string joined;
  for (std::string_view token : vesk::split_redaction_tokens(text)) joined += token;
  if (joined != text) __builtin_trap();

  const std::string redacted = vesk::redact_text(text);
  if (vesk::is_valid_utf8(text) && !vesk::is_valid_utf8(redacted)) __builtin_trap();
  (void)vesk::redact_url_path_segments(text);

  if (auto value = vesk::json::parse_value(text)) {
    vesk::redact_json(*value);
    if (!secrets_masked(*value)) __builtin_trap();
  }
  return 0;
}
