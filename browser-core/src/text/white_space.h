#pragma once
// The Unicode White_Space set, as the redactor, the parsers and the output texts split and trim
// text.

#include <cstddef>
#include <string_view>

namespace vesk {

/// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

/// True when any character of `text` is white space.
bool contains_white_space(std::string_view text);
/// `text` without its leading white space.
std::string_view trim_start_white_space(std::string_view text);
/// `text` without its leading and trailing white space.
std::string_view trim_white_space(std::string_view text);
/// `text` without the characters at either end for which `drop` holds.
std::string_view trim_chars(std::string_view text, bool (*drop)(char32_t));

}  // namespace vesk
