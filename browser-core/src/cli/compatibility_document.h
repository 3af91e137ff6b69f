#pragma once
// The built-in compatibility document, and its reader: the build reads the unavailable command
// words out of the document, so the document stays their one source and a command looks them up
// without parsing anything.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/ascii.h"
#include "text/utf8.h"

namespace vesk::cli {

/// The built-in JSON document that lists, under "unsupportedRoots", the documented corvane
/// command words this program parses but cannot perform.
std::string_view compatibility_document();

/// True when `word` is one of the document's "unsupportedRoots" (exact, case-sensitive).
bool is_unavailable_word(std::string_view word);

/// What is wrong with a compatibility document: it is no JSON, it has no "unsupportedRoots"
/// array, or an element of that array is no string.
enum class RootsError { kNone, kInvalidJson, kNoRootsArray, kEntryNotString };

/// The words of a document's "unsupportedRoots", in document order: their texts one after
/// another in `text`, word i ending at `ends[i]`. `count` and `bytes` are those of the whole
/// list also when `Words` or `Bytes` is too small to hold it, so a first read with no room gives
/// the sizes of the second.
template <size_t Words, size_t Bytes>
struct UnsupportedRoots {
  RootsError error = RootsError::kNone;
  size_t count = 0;
  size_t bytes = 0;
  std::array<size_t, Words> ends{};
  std::array<char, Bytes> text{};

  constexpr std::string_view word(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return {text.data() + begin, ends[i] - begin};
  }
};

namespace detail {

// Checks the whole text as JSON (nesting up to 127 levels, as the JSON reader allows) and
// collects the "unsupportedRoots" member of the top-level object. Invalid JSON outranks a
// missing array, which outranks an element that is no string, as when the document was parsed
// first and then looked at. A second "unsupportedRoots" is invalid: the JSON reader refuses
// repeated keys.
template <size_t Words, size_t Bytes>
class RootsReader {
 public:
  constexpr explicit RootsReader(std::string_view text) : text_(text) {}

  constexpr UnsupportedRoots<Words, Bytes> read() {
    skip_ws();
    if (peek() == '{') {
      object(1, true);
    } else {
      value(1);
    }
    skip_ws();
    if (at_ != text_.size()) invalid_ = true;
    if (invalid_) {
      out_.error = RootsError::kInvalidJson;
    } else if (!found_) {
      out_.error = RootsError::kNoRootsArray;
    } else {
      out_.error = shape_;
    }
    return out_;
  }

 private:
  static constexpr int kMaxDepth = 127;

  // Takes the characters of a string and tells whether they spell `target`.
  struct Match {
    std::string_view target;
    size_t at = 0;
    bool differs = false;
    constexpr void operator()(char c) {
      if (at < target.size() && target[at] == c) {
        ++at;
      } else {
        differs = true;
      }
    }
    constexpr bool matched() const { return !differs && at == target.size(); }
  };

  // Appends the characters of an element to the output, as far as it has room.
  struct Append {
    UnsupportedRoots<Words, Bytes>& out;
    constexpr void operator()(char c) {
      if (out.bytes < Bytes) out.text[out.bytes] = c;
      ++out.bytes;
    }
  };

  static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

  constexpr char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  constexpr bool at_end() const { return at_ >= text_.size(); }
  constexpr bool eat(char c) {
    if (at_end() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  constexpr void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++at_;
    }
  }
  constexpr void shape(RootsError error) {
    if (shape_ == RootsError::kNone) shape_ = error;
  }

  constexpr void value(int depth) {
    skip_ws();
    if (at_end() || depth > kMaxDepth) {
      invalid_ = true;
      return;
    }
    const char c = peek();
    if (c == '{') return object(depth, false);
    if (c == '[') return array(depth, false);
    if (c == '"') return string([](char) {});
    if (c == '-' || is_digit(c)) return number();
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(at_).starts_with(literal)) {
        at_ += literal.size();
        return;
      }
    }
    invalid_ = true;
  }

  constexpr void object(int depth, bool top) {
    ++at_;  // {
    skip_ws();
    if (eat('}')) return;
    while (!invalid_) {
      skip_ws();
      if (peek() != '"') break;
      Match key{"unsupportedRoots"};
      string(key);
      skip_ws();
      if (!eat(':')) break;
      if (top && key.matched()) {
        if (found_) break;
        found_ = true;
        skip_ws();
        if (peek() == '[') {
          array(depth + 1, true);
        } else {
          shape(RootsError::kNoRootsArray);
          value(depth + 1);
        }
      } else {
        value(depth + 1);
      }
      skip_ws();
      if (eat('}')) return;
      if (!eat(',')) break;
    }
    invalid_ = true;
  }

  constexpr void array(int depth, bool roots) {
    if (depth > kMaxDepth) {
      invalid_ = true;
      return;
    }
    ++at_;  // [
    skip_ws();
    if (eat(']')) return;
    while (!invalid_) {
      skip_ws();
      if (roots && peek() == '"') {
        string(Append{out_});
        if (out_.count < Words) out_.ends[out_.count] = out_.bytes;
        ++out_.count;
      } else {
        if (roots) shape(RootsError::kEntryNotString);
        value(depth + 1);
      }
      skip_ws();
      if (eat(']')) return;
      if (!eat(',')) break;
    }
    invalid_ = true;
  }

  constexpr void digits() {
    if (!is_digit(peek())) invalid_ = true;
    while (is_digit(peek())) ++at_;
  }

  constexpr void number() {
    eat('-');
    if (!eat('0')) digits();
    if (eat('.')) digits();
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      digits();
    }
  }

  constexpr uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(peek());
      if (digit < 0) {
        invalid_ = true;
        return 0;
      }
      ++at_;
      v = v * 16 + static_cast<uint32_t>(digit);
    }
    return v;
  }

  // The code point of a \u escape whose "\u" has been read; a lone surrogate is invalid.
  constexpr uint32_t escaped_code_point() {
    const uint32_t first = hex4();
    if (first >= 0xDC00 && first <= 0xDFFF) invalid_ = true;
    if (first < 0xD800 || first > 0xDBFF) return first;
    if (!eat('\\') || !eat('u')) {
      invalid_ = true;
      return 0;
    }
    const uint32_t second = hex4();
    if (second < 0xDC00 || second > 0xDFFF) invalid_ = true;
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  // A string from its opening quote; its characters, escapes decoded, go to `put`.
  template <class Put>
  constexpr void string(Put&& put) {
    ++at_;  // "
    while (!invalid_ && !at_end()) {
      const char c = text_[at_++];
      if (c == '"') return;
      if (static_cast<unsigned char>(c) < 0x20) break;
      if (c != '\\') {
        put(c);
        continue;
      }
      switch (at_end() ? '\0' : text_[at_++]) {
        case '"': put('"'); break;
        case '\\': put('\\'); break;
        case '/': put('/'); break;
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'u': put_utf8(escaped_code_point(), put); break;
        default: invalid_ = true;
      }
    }
    invalid_ = true;
  }

  std::string_view text_;
  size_t at_ = 0;
  bool invalid_ = false;
  bool found_ = false;
  RootsError shape_ = RootsError::kNone;
  UnsupportedRoots<Words, Bytes> out_{};
};

}  // namespace detail

/// Reads the words of `document`'s "unsupportedRoots" (see `UnsupportedRoots`); meant for the
/// build, where the built-in document is read once for the sizes and once for the words.
template <size_t Words = 0, size_t Bytes = 0>
constexpr UnsupportedRoots<Words, Bytes> read_unsupported_roots(std::string_view document) {
  return detail::RootsReader<Words, Bytes>(document).read();
}

}  // namespace vesk::cli
