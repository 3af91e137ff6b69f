#pragma once
// The page a browser command opens when it has to start Firefox.

#include <optional>
#include <span>
#include <string>

namespace vesk {

/// The start URL of the command `args` (its command word first), or none. None when any word is
/// "--new-tab" or "--new". For "open", "goto" and "navigate": none when any word is
/// "--init-script"; else the first word after the command word that is shorter than two
/// characters or is no "--" option, where "--label" and "--headers" take the word after them
/// along. For "batch": the first sub-command text (words "--bail" skipped), split into words and
/// judged by these same rules; a text that does not split gives none. Every other command: none.
std::optional<std::string> auto_launch_url(std::span<const std::string> args);

}  // namespace vesk
