/*
 * Encodes bytes as padded standard Base64 and decodes such text strictly. A reverse table built at
 * compile time from the alphabet maps each character to its 6-bit value, or -1 for any other byte.
 * The encoder packs each three bytes into 24 bits and writes four characters. The decoder does the
 * reverse for each group of four and checks the padding and the bits it leaves unused.
 */
#include "encoding/base64.h"

#include <array>
#include <cstdint>

namespace vesk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  // Every byte outside the alphabet, '=' included, stays -1, so the decoder rejects it as a data
  // character.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kTable = make_table();

}  // namespace

// Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
size_t base64_encoded_size(size_t n) { return (n + 2) / 3 * 4; }

void base64_encode_to(std::string_view bytes, char* out) {
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    *out++ = kAlphabet[v >> 18 & 63];
    *out++ = kAlphabet[v >> 12 & 63];
    *out++ = kAlphabet[v >> 6 & 63];
    *out++ = kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return;
  // A 1-byte tail such as "f" (0x66) gives v = 0x660000, which is written as "Zg==".
  const uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  *out++ = kAlphabet[v >> 18 & 63];
  *out++ = kAlphabet[v >> 12 & 63];
  *out++ = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
  *out = '=';
}

std::string base64_encode(std::string_view bytes) {
  const size_t size = base64_encoded_size(bytes.size());
  std::string out;
  // Fills the string in place, and the returned size is the length kept, because base64_encode_to
  // writes exactly that many characters.
  out.resize_and_overwrite(size, [&](char* buf, size_t) {
    base64_encode_to(bytes, buf);
    return size;
  });
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return fail("invalid base64 length " + std::to_string(text.size()));
  }
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t data_chars = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      int8_t d = k < data_chars ? kTable[c] : 0;
      // Data positions need an alphabet character and padding positions need '=', so an '='
      // anywhere before the counted trailing padding fails here.
      if (k >= data_chars ? c != '=' : d < 0) {
        return fail("invalid base64 character at offset " + std::to_string(i + k));
      }
      v = v << 6 | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<char>(v >> 16 & 0xFF));
    if (data_chars >= 3) out.push_back(static_cast<char>(v >> 8 & 0xFF));
    if (data_chars == 4) out.push_back(static_cast<char>(v & 0xFF));
    // Bits that padding leaves unused must be zero, so each byte string has one encoding.
    if ((data_chars == 2 && (v & 0xFFFF) != 0) || (data_chars == 3 && (v & 0xFF) != 0)) {
      return fail("invalid base64 padding");
    }
  }
  return out;
}

}  // namespace vesk
