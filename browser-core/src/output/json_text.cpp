/*
 * Serialises JSON as two-space pretty text, wrapping any failure with context.
 */
#include "output/json_text.h"

#include "json/json_reader.h"

namespace vesk {

Result<std::string> pretty_json(const nlohmann::json& value) {
  return with_context(json::dump_strict(value, 2), "failed to serialize JSON output");
}

}  // namespace vesk
