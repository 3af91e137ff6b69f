/*
 * Decodes UTF-8 one character at a time and tests characters against a fixed list of white-space
 * code points. Any byte that does not start a well-formed sequence counts as a one-byte character
 * whose value is above 0x10FFFF, so it is never white space. Every scanning function steps with
 * utf8_char_at and advances by its length, so it never splits a multibyte character and always
 * moves forward. trim_white_space drops the leading white space first, then keeps only up to the
 * end of the last character that is not white space.
 */
#include "redaction/white_space.h"

namespace vesk {

namespace {
// Marks a byte that does not start a well-formed UTF-8 sequence.
constexpr char32_t kInvalid = 0xFFFFFFFF;
}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

Utf8Char utf8_char_at(std::string_view text, size_t pos) {
  // The caller must ensure pos < text.size(); the first byte is read with no bounds check.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  size_t length;
  char32_t value;
  char32_t min;
  // 0xC0 and 0xC1 are left out because any two-byte sequence they start would be overlong.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  // A sequence cut off by the end of the text becomes a single invalid byte, so callers then step
  // one byte at a time through the rest.
  if (pos + length > text.size()) return {kInvalid, 1};
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return {kInvalid, 1};
    // Example: E2 80 A8 gives 0x2, then 0x80, then (0x80 << 6) | 0x28 = 0x2028, which is white
    // space.
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates (ED A0 80 gives
  // 0xD800) and values past the Unicode range (F4 90 80 80 gives 0x110000).
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kInvalid, 1};
  }
  return {value, length};
}

bool white_space_at(std::string_view text, size_t pos) {
  return is_white_space(utf8_char_at(text, pos).value);
}

bool contains_white_space(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8_char_at(text, i);
    if (is_white_space(c.value)) return true;
    i += c.length;
  }
  return false;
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
  const std::string_view start = trim_start_white_space(text);
  size_t end = 0;  // end of the last character that is not white space
  for (size_t pos = 0; pos < start.size();) {
    const Utf8Char c = utf8_char_at(start, pos);
    pos += c.length;
    // end moves only past characters that are not white space, so trailing white space falls
    // outside the returned view.
    if (!white_space_at(start, pos - c.length)) end = pos;
  }
  return start.substr(0, end);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    // Undecodable bytes carry the invalid marker, so the raw byte stands in for them; a lone 0xE9
    // byte becomes U+00E9.
    out.push_back(c.value > 0x10FFFF ? static_cast<unsigned char>(text[pos]) : c.value);
    pos += c.length;
  }
  return out;
}

}  // namespace vesk
