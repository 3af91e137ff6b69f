#pragma once
// The yes/no words of the settings read from environment variables.

#include <string_view>

namespace vesk {

enum class OnOff { kOn, kOff, kNeither };

/// Whether a setting's text has white space at both ends removed before it is read.
enum class Blanks { kTrimmed, kKept };

/// Reads "1", "true", "yes", "on" as on and "0", "false", "no", "off" as off, ASCII letters in
/// any case; anything else, the empty text too, is neither.
OnOff read_on_off(std::string_view text, Blanks blanks);

}  // namespace vesk
