#pragma once
// The URLs that a command line navigates to: the one reader of a line's URLs, for the allowlist's
// judgement, the page an automatic Firefox start opens and the replay of a confirmed line. It
// reads a line by the command table's options (`read_line`).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// The page that a navigation line opens: the first operand after "open"/"goto"/"navigate", or
/// after the "new" of "tab new"/"tabs new"/"window new" (`read_line`, option names as written);
/// none for every other command line, "batch" included.
std::optional<std::string> navigation_url_of(std::span<const std::string> words);

/// True for "--url" and each "--url=" word, the name in any letter case: the option of a start or
/// login page.
bool is_url_option(std::string_view word);

/// The URLs that the allowlist judges for a browser command's line, in order, each once, for
/// each of its `command_lines` (a batch that `command_lines` refuses yields none: the action
/// policy refuses it). For a navigation line: every operand after its command words under each
/// reading of the line (option names as written and in any letter case; an option's value that
/// begins with "--" taken, and read as the next option), and when no reading finds one, each of
/// its words that is no option, since a reader that gives one of its options no value would open
/// one of them. For `auth save` and `launch`: the value of each `is_url_option` (the login page
/// that `auth login` opens later, the start page). For all of them besides (but the value of a
/// "--password" of `auth save`, which is filled in, never opened, and a refusal would print it):
/// each word, and the value after "=" of each option word, that a browser would open as a URL of
/// its own (`reads_as_url`).
std::vector<std::string> navigation_urls_of(std::span<const std::string> words);

}  // namespace vesk
