/*
 * Reads program output for tests: text that is not JSON parses to an empty object, and
 * confirmation ids are found by pattern.
 */
#include "support/cli_output.h"

#include <nlohmann/json.hpp>
#include <regex>

namespace vesk::testing {

nlohmann::json parse_output(const std::string& text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json::object() : value;
}

std::string confirmation_id_in(const std::string& out) {
  std::smatch m;
  // Only "c_" with exactly eight lowercase hex digits, followed by a line break, matches; anything
  // else gives "".
  if (!std::regex_search(out, m, std::regex("confirmationId: (c_[0-9a-f]{8})\n"))) return "";
  return m[1];
}

}  // namespace vesk::testing
