#pragma once
// Random version-4 UUIDs.

#include <string>

#include "error/error.h"

namespace vesk {

/// A fresh version-4 UUID from the operating system's random source, in lowercase hyphenated
/// form (36 characters). Fails only when the random source fails.
Result<std::string> new_uuid_v4();

}  // namespace vesk
