#pragma once
// UTF-8 stepping and the Unicode White_Space set, as the redactor and the output texts split and
// trim text.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

/// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

/// One character of a UTF-8 text: its scalar value and its length in bytes. A byte that does not
/// start a well-formed sequence is a character of its own (length 1) that is never white space.
struct Utf8Char {
  char32_t value;
  size_t length;
};
/// The character starting at byte `pos` (< text.size()).
Utf8Char utf8_char_at(std::string_view text, size_t pos);

/// The Unicode scalar values of a UTF-8 text; a byte that does not decode stands for itself.
std::u32string decode_utf8(std::string_view text);

/// True when the character starting at byte `pos` is white space.
bool white_space_at(std::string_view text, size_t pos);
/// True when any character of `text` is white space.
bool contains_white_space(std::string_view text);
/// `text` without its leading white space.
std::string_view trim_start_white_space(std::string_view text);
/// `text` without its leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace vesk
