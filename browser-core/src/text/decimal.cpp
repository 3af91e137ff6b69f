/*
 * Parses an unsigned decimal with one optional plus sign and refuses any other sign, any blank or
 * other character, and any value past the 64-bit range.
 */
#include "text/decimal.h"

#include <algorithm>
#include <charconv>

namespace vesk {

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Without this check, from_chars would stop at the first non-digit; here "12a" and "+-1" fail
  // outright.
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow such as 2^64 comes back as result_out_of_range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace vesk
