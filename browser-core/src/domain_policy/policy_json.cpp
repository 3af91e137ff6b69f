/*
 * Reads a JSON array of strings into a caller's vector, failing on a non-array node or on any item
 * that is not a string.
 */
#include "domain_policy/policy_json.h"

namespace vesk {

Result<void> read_string_list(const json::Node& node, std::vector<std::string>& out) {
  if (node.kind != json::Kind::kArray) return fail(json::invalid_type(node, "a sequence"));
  for (const json::Node& item : node.items) {
    auto text = json::read_string(item);
    // Strings read before this item stay appended to out, since nothing is removed on failure.
    if (!text) return fail(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return {};
}

}  // namespace vesk
