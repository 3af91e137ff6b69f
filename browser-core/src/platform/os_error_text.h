#pragma once
// Internal to the platform layer: the English system texts of the Windows error numbers that
// callers tell apart, so both backends print them the same way.

#include <cstdint>

namespace vesk::platform::detail {

/// The Windows text of a known error number, without a trailing line break; nullptr otherwise.
const char* known_os_error_text(uint32_t code);

}  // namespace vesk::platform::detail
