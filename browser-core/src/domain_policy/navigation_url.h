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

/// The URLs that the allowlist judges for a browser command's line, in order: its
/// `navigation_url_of` and, for `auth save`, the login page of each "--url" or "--url=" (which
/// `auth login` opens later); for a batch line those of each sub-command, as on its own line. A
/// batch whose sub-commands do not split yields none: the action policy refuses it.
std::vector<std::string> navigation_urls_of(std::span<const std::string> words);

}  // namespace vesk
