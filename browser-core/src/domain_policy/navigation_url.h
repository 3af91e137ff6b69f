#pragma once
// The URLs that a command line navigates to: the one reader of a line's URLs, for the allowlist's
// judgement, the page an automatic Firefox start opens and the replay of a confirmed line.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// The first positional word after "open"/"goto"/"navigate" (whose "--label", "--init-script"
/// and "--headers" take the next word) or after "tab new"/"tabs new"/"window new" (whose
/// "--label" does; "new" is the first word after "tab" that is no option, wherever options stand
/// before it, and so is "save" of `auth save` below); none for every other command line, "batch"
/// included.
std::optional<std::string> navigation_url_of(std::span<const std::string> words);

/// True for "--url" and each "--url=" word, the name in any letter case: the option of a start or
/// login page.
bool is_url_option(std::string_view word);

/// The URLs that the allowlist judges for a browser command's line, in order, for each of its
/// `command_lines` (a batch that `command_lines` refuses yields none: the action policy refuses
/// it). For a navigation line (`open`, `goto`, `navigate`, `tab new`, `tabs new`, `window new`):
/// the page that each reading finds, its option names matched as written and in any letter case,
/// where `tab new`, `tabs new` and `window new` are read both with and without a value for
/// "--headers" and "--init-script"; when no reading finds one, each of its words that is not an
/// option. For `auth save` and `launch`: the value of each `is_url_option` (the login page that
/// `auth login` opens later, the start page). For all of them besides (but the value of a
/// "--password" or "--password=" of `auth save`, which is never opened): each word, and the value
/// after "=" of each option word, that a browser would open as a URL of its own (it holds "://",
/// begins with "//", or begins with a scheme that Firefox opens and a colon). A URL that several
/// of these find in one line is listed once.
std::vector<std::string> navigation_urls_of(std::span<const std::string> words);

}  // namespace vesk
