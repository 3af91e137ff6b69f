#pragma once
// The URLs that a command line navigates to.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk {

/// The first positional word after "open"/"goto"/"navigate" (whose "--label", "--init-script"
/// and "--headers" take the next word) or after "tab new"/"tabs new"/"window new" (whose
/// "--label" does); none for every other command line, "batch" included.
std::optional<std::string> navigation_url_of(std::span<const std::string> words);

/// The URLs that the allowlist judges for a browser command's line, in order: for a navigation
/// line its `navigation_url_of`, for `tab new`, `tabs new` and `window new` also the URL found
/// when "--headers" and "--init-script" take a value, and when neither finds one each of its
/// words that is not an option; for `auth save` and `launch` the page of each "--url" or
/// "--url=" (the login page that `auth login` opens later, the start page); for a batch line
/// those of each of its `command_lines`, as on its own line. A batch that `command_lines` refuses
/// yields none: the action policy refuses it.
std::vector<std::string> navigation_urls_of(std::span<const std::string> words);

}  // namespace vesk
