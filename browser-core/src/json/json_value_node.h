#pragma once
// Lets the strict record readers read a generic value that the host already holds (an event's
// data, a response's result), so such records follow the same reader rules as text input.

#include <nlohmann/json_fwd.hpp>

#include "json/json_reader.h"

namespace vesk {

/// The reader's node tree for a generic value. Numbers keep the literal nlohmann writes for them
/// (a fraction stays a fraction), so the typed leaves judge them as they would judge text.
json::Node json_node_from_value(const nlohmann::json& value);

}  // namespace vesk
