#pragma once
// Registry values as the programs read and write them: text only from the string types,
// numbers only from 4-byte DWORDs, both judged on the raw bytes that any other program may have
// stored there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace vesk {

/// The text of a REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value without its trailing NULs (variables
/// are not expanded); nullopt for any other type or for bytes that are not UTF-16LE text (an odd
/// length, an unpaired surrogate).
std::optional<std::string> registry_text(const platform::RegistryValue& value);

/// The number of a REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN value of exactly 4 bytes;
/// nullopt for any other type or size.
std::optional<uint32_t> registry_dword(const platform::RegistryValue& value);

/// A REG_SZ value holding `text` as UTF-16LE with one terminating NUL.
platform::RegistryValue reg_sz_value(std::string_view text);

/// A REG_DWORD value holding `number` (little-endian).
platform::RegistryValue reg_dword_value(uint32_t number);

/// Opens the key for reading and returns `registry_text` of its value `name` ("" for the
/// default value); nullopt when the key or the value is missing, unreadable or not text. The
/// key is closed before it returns.
std::optional<std::string> read_registry_text(platform::RegistryRoot root, std::string_view key,
                                              std::string_view name);

}  // namespace vesk
