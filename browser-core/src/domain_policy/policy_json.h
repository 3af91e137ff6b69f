#pragma once
// Reader helpers shared by the policy records (request contexts, the action policy file).

#include <string>
#include <vector>

#include "error/error.h"
#include "json/json_reader.h"

namespace vesk {

/// Reads a JSON array of strings, appending to `out` ("invalid type: ..., expected a sequence"
/// or "... expected a string" otherwise).
Result<void> read_string_list(const json::Node& node, std::vector<std::string>& out);

}  // namespace vesk
