#pragma once
// The page a browser command opens when it has to start Firefox.

#include <optional>
#include <span>
#include <string>

namespace vesk {

/// The start URL of the command `args` (its command word first), or none: the `navigation_url_of`
/// of the first of its `command_lines` (for a batch, its first sub-command; a batch that does not
/// split gives none) when that line is an "open", "goto" or "navigate" that names no init script
/// (`init_script_paths`, one it refuses included) and holds no word "--new-tab" or "--new". So
/// the page is one that the allowlist judged among the line's `navigation_urls_of`. Every other
/// command: none.
std::optional<std::string> auto_launch_url(std::span<const std::string> args);

}  // namespace vesk
