/*
 * Small text helpers that step through UTF-8 with the redactor's utf8_char_at, where a value above
 * 0x10FFFF marks a byte that does not decode.
 */
#include "cli/text.h"

#include "redaction/white_space.h"

namespace vesk::cli {

std::string_view trim_white_space(std::string_view text) {
  const std::string_view start = trim_start_white_space(text);
  size_t end = 0;  // end of the last character that is not white space
  // Keeps the end of the last character that is not white space, so "a b" followed by a three-byte
  // ideographic space gives end 3.
  for (size_t pos = 0; pos < start.size();) {
    const Utf8Char c = utf8_char_at(start, pos);
    pos += c.length;
    if (!white_space_at(start, pos - c.length)) end = pos;
  }
  return start.substr(0, end);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    // A byte that does not decode stands for its own value, so 0xFF gives U+00FF.
    out.push_back(c.value > 0x10FFFF ? static_cast<unsigned char>(text[pos]) : c.value);
    pos += c.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    if (c.value > 0x10FFFF) return false;  // the mark of a byte that does not decode
    pos += c.length;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace vesk::cli
