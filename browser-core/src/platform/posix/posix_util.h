#pragma once
// Internal helpers of the POSIX stand-in.

#include <cstdint>
#include <string_view>

#include "error/error.h"

namespace vesk::platform::detail {

/// The Windows error number that stands for an errno value (0x20000000 | errno when none does).
uint32_t win_code_from_errno(int err);
/// os_error of an errno value.
Error errno_error(int err);
/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace vesk::platform::detail
