#pragma once
// Confirmation ids: the name of one pending confirmation, "c_" and eight hexadecimal digits.

#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// A fresh id: "c_" and the first eight characters of a random version-4 UUID (lower case).
Result<std::string> new_confirmation_id();

/// True for exactly "c_" followed by eight ASCII hexadecimal digits of either case.
bool is_valid_confirmation_id(std::string_view id);

}  // namespace vesk
