#pragma once
// Decimal numbers typed on the command line or recorded from it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

/// An unsigned 64-bit decimal number: an optional leading "+", then only the digits 0 to 9, at
/// least one; none for anything else, and for a value that does not fit.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace vesk
