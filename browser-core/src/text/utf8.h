#pragma once
// UTF-8 decoding for every reader of outside text: well-formed means no overlong forms, no
// surrogates and nothing past U+10FFFF. One decoder serves validation, stepping and repair.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// How the bytes from one position read as a single UTF-8 sequence.
struct Utf8Sequence {
  size_t width = 0;    ///< bytes its first byte announces; 0 when that byte cannot start one
  size_t fitting = 0;  ///< bytes from the position that fit it, the first included (== width
                       ///< when it is whole; less when a byte breaks it off or the text ends)
  char32_t value = 0;  ///< the scalar value when whole
  bool whole() const { return width != 0 && fitting == width; }
};
/// The sequence starting at byte `pos` (< text.size()). ASCII is a whole sequence of width 1.
Utf8Sequence utf8_sequence_at(std::string_view text, size_t pos);

/// Marks a byte that does not start a well-formed sequence (see Utf8Char).
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;
/// One character of a UTF-8 text: its scalar value and its length in bytes. A byte that does
/// not start a well-formed sequence is a character of its own: value kNotUtf8, length 1.
struct Utf8Char {
  char32_t value;
  size_t length;
};
/// The character starting at byte `pos` (< text.size()).
Utf8Char utf8_char_at(std::string_view text, size_t pos);

/// The Unicode scalar values of a UTF-8 text; a byte that does not decode stands for itself.
std::u32string decode_utf8(std::string_view text);

/// The text with every byte that does not decode replaced by U+FFFD (one per byte).
std::string utf8_lossy(std::string_view bytes);

/// The length of the longest prefix that does not end inside a sequence still waiting for its
/// last bytes (what a writer may pass on while it holds back the rest for the next chunk).
size_t utf8_complete_prefix(std::string_view bytes);

/// What is wrong with the bytes as UTF-8, naming the bad or unfinished sequence and its byte
/// index; nullopt when they are well-formed.
std::optional<std::string> utf8_fault(std::string_view bytes);

/// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// Gives `put` the bytes of the UTF-8 form of the scalar value `c` (at most U+10FFFF), one `char`
/// at a time; usable at compile time.
template <class Put>
constexpr void put_utf8(char32_t c, Put&& put) {
  const auto byte = [](char32_t bits) {
    return static_cast<char>(static_cast<unsigned char>(bits));
  };
  if (c < 0x80) {
    put(byte(c));
  } else if (c < 0x800) {
    put(byte(0xC0 | (c >> 6)));
    put(byte(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    put(byte(0xE0 | (c >> 12)));
    put(byte(0x80 | ((c >> 6) & 0x3F)));
    put(byte(0x80 | (c & 0x3F)));
  } else {
    put(byte(0xF0 | (c >> 18)));
    put(byte(0x80 | ((c >> 12) & 0x3F)));
    put(byte(0x80 | ((c >> 6) & 0x3F)));
    put(byte(0x80 | (c & 0x3F)));
  }
}

/// Appends the UTF-8 form of the scalar value `c` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

}  // namespace vesk
