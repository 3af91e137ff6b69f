#pragma once
// Internal to the platform layer: names for scratch stores that no other run picks.

#include <string>

namespace vesk::platform::detail {

/// 16 random lower-case hex digits (the wall clock's when the random source fails).
std::string scratch_suffix();

}  // namespace vesk::platform::detail
