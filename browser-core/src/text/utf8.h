#pragma once
// UTF-8 validation for every reader of outside text: well-formed means no overlong forms, no
// surrogates and nothing past U+10FFFF.

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// What is wrong with the bytes as UTF-8, naming the bad or unfinished sequence and its byte
/// index; nullopt when they are well-formed.
std::optional<std::string> utf8_fault(std::string_view bytes);

/// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vesk
