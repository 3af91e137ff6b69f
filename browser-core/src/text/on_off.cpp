/*
 * Reads a setting's yes/no word by trimming Unicode white space when asked, lowering ASCII letters
 * and comparing with two fixed word lists.
 */
#include "text/on_off.h"

#include <string>

#include "text/ascii.h"
#include "text/white_space.h"

namespace vesk {

OnOff read_on_off(std::string_view text, Blanks blanks) {
  const std::string word = ascii_lower(blanks == Blanks::kTrimmed ? trim_white_space(text) : text);
  if (word == "1" || word == "true" || word == "yes" || word == "on") return OnOff::kOn;
  if (word == "0" || word == "false" || word == "no" || word == "off") return OnOff::kOff;
  return OnOff::kNeither;
}

}  // namespace vesk
