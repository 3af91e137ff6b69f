/*
 * Decodes UTF-8 through utf8_sequence_at, which reports a sequence's announced width, how many of
 * its bytes fit and its value. utf8_char_at turns a broken sequence into one bad byte, which
 * decode_utf8 keeps as its own value and utf8_lossy replaces. utf8_fault scans with an eight-byte
 * ASCII fast path and tells an unfinished ending from a broken one. utf8_complete_prefix uses the
 * same fit count.
 */
#include "text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vesk {

Utf8Sequence utf8_sequence_at(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {1, 1, lead};
  Utf8Sequence seq;
  // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they fall to the else branch with width
  // 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    seq.width = 2;
    seq.value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    seq.width = 3;
    seq.value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    seq.width = 4;
    seq.value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return seq;
  }
  seq.fitting = 1;
  // Stopping at the end of the text leaves fitting below width, which callers read as unfinished
  // rather than broken.
  while (seq.fitting < seq.width && pos + seq.fitting < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos + seq.fitting]);
    if (c < lo || c > hi) break;
    seq.value = (seq.value << 6) | (c & 0x3F);
    ++seq.fitting;
    // Only the second byte has the narrowed range. For C2 80 the value is (0x02 << 6) | 0x00 =
    // 0x80.
    lo = 0x80;
    hi = 0xBF;
  }
  return seq;
}

Utf8Char utf8_char_at(std::string_view text, size_t pos) {
  const Utf8Sequence seq = utf8_sequence_at(text, pos);
  // Length 1 makes callers step past only the lead byte, so each byte of a broken sequence is
  // judged on its own.
  if (!seq.whole()) return {kNotUtf8, 1};
  return {seq.value, seq.width};
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    out.push_back(c.value == kNotUtf8 ? static_cast<unsigned char>(text[pos]) : c.value);
    pos += c.length;
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, pos);
    if (c.value == kNotUtf8) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes, pos, c.length);
    }
    pos += c.length;
  }
  return out;
}

size_t utf8_complete_prefix(std::string_view bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const size_t pos = n - back;
    if ((static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) continue;  // look further back
    const Utf8Sequence seq = utf8_sequence_at(bytes, pos);
    // The tail is held back only when its lead wants more bytes than remain and all that remain
    // fit. For "a" F0 9F 98 that gives 1. A break or a whole sequence keeps all n.
    return seq.width > back && pos + seq.fitting == n ? pos : n;
  }
  return n;
}

std::optional<std::string> utf8_fault(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Plain ASCII runs are checked eight bytes at a time.
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence seq = utf8_sequence_at(bytes, i);
    if (seq.whole()) {
      i += seq.width;
      continue;
    }
    if (seq.width != 0 && i + seq.fitting == n) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    }
    return "invalid utf-8 sequence of " + std::to_string(std::max<size_t>(seq.fitting, 1)) +
           " bytes from index " + std::to_string(i);
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !utf8_fault(bytes); }

void append_utf8(std::string& out, char32_t c) {
  put_utf8(c, [&](char byte) { out += byte; });
}

}  // namespace vesk
