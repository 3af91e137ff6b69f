#pragma once
// A text as a URL parser reads it: where it begins and ends, its scheme, and whether it is a URL
// at all, so that the allowlist judges a word as the browser would open it.

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// `text` as a URL parser reads it before anything else: without the C0 controls, spaces and
/// other white space at both ends, and with every tab, line feed and carriage return removed.
std::string url_parser_text(std::string_view text);

/// The scheme that `text` (as `url_parser_text` gives it) begins with, in small letters: a letter,
/// then letters, digits, "+", "-" or ".", up to a colon. None when it begins with no scheme.
std::optional<std::string> url_scheme(std::string_view text);

/// True when `text` (as `url_parser_text` gives it) begins with two of "/" and "\": a URL of the
/// page's own scheme, whose host follows.
bool is_scheme_relative(std::string_view text);

/// True when a browser would open `text` as a URL of its own, whatever reads the line around it:
/// read as a URL parser reads it, it is scheme-relative, or its scheme is followed by "//", or
/// its scheme is one that Firefox opens from a text without "//" and a character that is no
/// white space follows its colon. Prose passes: "Note: x", "Data: Q3 report", a JSON text that
/// holds a URL.
bool reads_as_url(std::string_view text);

}  // namespace vesk
