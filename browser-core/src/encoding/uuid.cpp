/*
 * Builds random version-4 UUID text and checks text for that form. Sixteen random bytes get their
 * version and variant bits set, and each byte is then written as two lowercase hex digits with
 * hyphens between the groups. is_uuid_text checks only that 36-character layout.
 */
#include "encoding/uuid.h"

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace vesk {

Result<std::string> new_uuid_v4() {
  std::array<uint8_t, 16> b{};
  if (auto r = platform::random_bytes(b); !r) return std::unexpected(std::move(r.error()));
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Hyphens put before bytes 4, 6, 8 and 10 land at text offsets 8, 13, 18 and 23.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (hyphen_place ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace vesk
