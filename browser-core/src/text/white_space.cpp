/*
 * Tests characters against a fixed White_Space list, and searches or trims UTF-8 text by stepping
 * through it with utf8_char_at. Undecodable bytes are valued kNotUtf8, so they never count as
 * white space.
 */
#include "text/white_space.h"

#include "text/utf8.h"

namespace vesk {

bool is_white_space(char32_t c) {
  // Both ends of each range are included.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool contains_white_space(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    if (is_white_space(c.value)) return true;
    i += c.length;
  }
  return false;
}

std::string_view trim_chars(std::string_view text, bool (*drop)(char32_t)) {
  size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = utf8_char_at(text, begin);
    if (!drop(c.value)) break;
    begin += c.length;
  }
  size_t end = begin;  // end of the last character that is kept
  // One forward pass keeps to character boundaries. end moves only past kept characters, so
  // trailing dropped ones fall outside, and an all-dropped text gives begin == end, which is
  // empty.
  for (size_t pos = begin; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    pos += c.length;
    if (!drop(c.value)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_start_white_space(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = utf8_char_at(text, i);
    if (!is_white_space(c.value)) break;
    i += c.length;
  }
  return text.substr(i);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_chars(text, is_white_space);
}

}  // namespace vesk
