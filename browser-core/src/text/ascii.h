#pragma once
// ASCII case folding for the words the system compares without regard to case, and the values
// of hexadecimal digits.

#include <string>
#include <string_view>

namespace vesk {

/// `c` made small when it is an ASCII capital letter, else unchanged.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The value of the hexadecimal digit `c` (either case), or -1 when it is none.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// A copy with ASCII capital letters made small, other bytes unchanged.
std::string ascii_lower(std::string_view text);

/// True when `a` and `b` are the same but for the letter case of ASCII letters; nothing is copied.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vesk
