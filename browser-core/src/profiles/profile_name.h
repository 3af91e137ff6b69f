#pragma once
// The names of managed Firefox profiles.

#include <string_view>

#include "error/error.h"

namespace vesk {

/// The profile used when a command names none; compared case-sensitively.
inline constexpr std::string_view kDefaultProfileName = "Default";

/// Ok when `name` is a managed profile name: non-empty, not padded with white space, not "." or
/// "..", and only ASCII letters, digits, spaces, "-", "." and "_".
Result<void> validate_profile_name(std::string_view name);

/// True for the characters a managed profile name may hold.
bool is_profile_name_char(char32_t c);

}  // namespace vesk
