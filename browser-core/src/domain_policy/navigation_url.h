#pragma once
// The URL that a command line itself navigates to.

#include <optional>
#include <span>
#include <string>

namespace vesk {

/// The first positional word after "open"/"goto"/"navigate" (whose "--label", "--init-script"
/// and "--headers" take the next word) or after "tab new"/"tabs new"/"window new" (whose
/// "--label" does); none for every other command line, "batch" included.
std::optional<std::string> navigation_url_of(std::span<const std::string> words);

}  // namespace vesk
