/*
 * Converts registry values between their raw bytes and text or numbers. Reading accepts only the
 * three string types, decoded as UTF-16LE, and only DWORDs of exactly four bytes. Malformed data
 * gives nullopt rather than an error. Writing builds REG_SZ and REG_DWORD bytes in the
 * little-endian layouts that the readers accept. read_registry_text chains opening the key,
 * fetching the value and registry_text.
 */
#include "registry/registry_value.h"

#include "text/utf8.h"

namespace vesk {
namespace {

void append_utf16le(std::string& out, char16_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

}  // namespace

std::optional<std::string> registry_text(const platform::RegistryValue& value) {
  if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz &&
      value.type != platform::kRegMultiSz) {
    return std::nullopt;
  }
  const std::string& bytes = value.bytes;
  // An odd byte count cannot be split into whole UTF-16 code units.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // Units are little-endian: the bytes 0x3D, 0xD8 make the unit 0xD83D.
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // Interior NULs are not special here, so a REG_MULTI_SZ keeps its separators as "\0" in the
    // text.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(text, unit);
    }
  }
  return text;
}

std::optional<uint32_t> registry_dword(const platform::RegistryValue& value) {
  if (value.bytes.size() != 4) return std::nullopt;
  // Each byte is widened to uint32_t before shifting, so the shift by 24 stays unsigned.
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(value.bytes[i])); };
  if (value.type == platform::kRegDword) return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  if (value.type == platform::kRegDwordBigEndian) {
    return byte(3) | byte(2) << 8 | byte(1) << 16 | byte(0) << 24;
  }
  return std::nullopt;
}

platform::RegistryValue reg_sz_value(std::string_view text) {
  std::string bytes;
  // decode_utf8 maps undecodable bytes to U+0080–U+00FF, so invalid input is written as those
  // characters instead of failing.
  for (char32_t c : decode_utf8(text)) {
    if (c >= 0x10000) {
      append_utf16le(bytes, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      append_utf16le(bytes, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      append_utf16le(bytes, static_cast<char16_t>(c));
    }
  }
  // A single NUL terminator is added, which registry_text strips again when reading.
  append_utf16le(bytes, u'\0');
  return {platform::kRegSz, std::move(bytes)};
}

platform::RegistryValue reg_dword_value(uint32_t number) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((number >> (8 * i)) & 0xFF);
  return {platform::kRegDword, std::move(bytes)};
}

std::optional<std::string> read_registry_text(platform::RegistryRoot root, std::string_view key,
                                              std::string_view name) {
  auto opened = platform::open_registry_key(root, key);
  if (!opened) return std::nullopt;
  auto value = opened->get_value(name);
  if (!value) return std::nullopt;
  return registry_text(*value);
}

}  // namespace vesk
