#pragma once
// Serialising JSON output without exceptions.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk {

/// Two-space pretty JSON, object keys in ascending order; fails (instead of throwing) when a
/// string is not valid UTF-8.
Result<std::string> pretty_json(const nlohmann::json& value);

}  // namespace vesk
