#pragma once
// ASCII case folding for the words the system compares without regard to case.

#include <string>
#include <string_view>

namespace vesk {

/// A copy with ASCII capital letters made small, other bytes unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace vesk
