#pragma once
// Small text helpers of the command line, on top of the redactor's UTF-8 stepping.

#include <string>
#include <string_view>

namespace vesk::cli {

/// `text` without leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view text);

/// The Unicode scalar values of a UTF-8 text; a byte that does not decode stands for itself.
std::u32string decode_utf8(std::string_view text);

/// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// A copy with ASCII capital letters made small, other bytes unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace vesk::cli
