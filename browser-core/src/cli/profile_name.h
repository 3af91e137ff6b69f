#pragma once
// Managed profile names as the command line takes them from --profile values.

#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk::cli {

/// The managed profile name a --profile value stands for: the trimmed value itself, or for a
/// path-like value a stable name made from its last component and a hash of the whole value.
Result<std::string> profile_name_from_arg(std::string_view value);

}  // namespace vesk::cli
