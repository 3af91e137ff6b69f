#include "output/json_text.h"

namespace vesk {

Result<std::string> pretty_json(const nlohmann::json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("failed to serialize JSON output: ") + e.what());
  }
}

}  // namespace vesk
