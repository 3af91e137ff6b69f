#pragma once
// Decimal numbers as the command line and the environment settings write them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

/// An unsigned 64-bit decimal number with an optional leading "+": nothing but the digits after
/// it (no blanks, no sign alone), within u64; nullopt otherwise.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace vesk
