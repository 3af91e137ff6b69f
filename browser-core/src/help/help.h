#pragma once

#include <optional>
#include <string_view>

namespace vesk::help {

/// The main usage text that a bare `vesk-browser` and `vesk-browser help` print, without a
/// leading or trailing line break. The text is constant for the life of the program.
std::string_view main_usage_text();

/// The help text for `topic`: the main usage text when there is no topic or it is empty,
/// otherwise the topic text of the ASCII-lower-cased word (not trimmed), or nullopt when the
/// word names no topic. Texts have no leading or trailing white space and are constant.
std::optional<std::string_view> help_text(std::optional<std::string_view> topic);

}  // namespace vesk::help
