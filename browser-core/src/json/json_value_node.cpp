/*
 * Turns a parsed nlohmann value into the reader's node tree, recursing through arrays and objects
 * so that each nested value becomes its own node, and leaving every field a kind does not use at
 * its default.
 */
#include <nlohmann/json.hpp>

#include "json/json_value_node.h"

namespace vesk {

json::Node json_node_from_value(const nlohmann::json& value) {
  json::Node node;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value is read as null, like a real null.
    case nlohmann::json::value_t::discarded:
      node.kind = json::Kind::kNull;
      break;
    case nlohmann::json::value_t::boolean:
      node.kind = json::Kind::kBool;
      node.boolean = value.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      node.kind = json::Kind::kNumber;
      // All three number kinds go through dump(), so 3 becomes "3" and -2 becomes "-2".
      node.text = value.dump();
      break;
    case nlohmann::json::value_t::string:
      node.kind = json::Kind::kString;
      node.text = value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      node.kind = json::Kind::kArray;
      // A binary value is tagged as an array but fails is_array(), so it becomes an empty array.
      if (value.is_array()) {
        node.items.reserve(value.size());
        for (const auto& item : value) node.items.push_back(json_node_from_value(item));
      }
      break;
    case nlohmann::json::value_t::object:
      node.kind = json::Kind::kObject;
      node.members.reserve(value.size());
      for (const auto& [key, item] : value.items()) {
        // Members follow the order items() yields.
        node.members.push_back(json::Member{key, {}, json_node_from_value(item)});
      }
      break;
  }
  return node;
}

}  // namespace vesk
