#pragma once
// Random version-4 UUIDs.

#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// A fresh version-4 UUID from the operating system's random source, in lowercase hyphenated
/// form (36 characters). Fails only when the random source fails.
Result<std::string> new_uuid_v4();

/// Whether the text has the form new_uuid_v4 gives: 36 characters, lowercase hex digits with
/// hyphens at offsets 8, 13, 18 and 23 (version and variant bits are not checked).
bool is_uuid_text(std::string_view text);

}  // namespace vesk
