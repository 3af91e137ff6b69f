/*
 * Checks a managed profile name in three steps and returns the first failure: emptiness or
 * padding, then the bare names "." and "..", then each decoded character against an ASCII
 * allow-list of letters, digits, space, '-', '.' and '_'.
 */
#include "profiles/profile_name.h"

#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk {

bool is_profile_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '_';
}

Result<void> validate_profile_name(std::string_view name) {
  if (name.empty() || trim_white_space(name).size() != name.size()) {
    return fail(
        "invalid_args: profile name must be non-empty and must not have leading or trailing "
        "whitespace");
  }
  // Dots are allowed characters, so without this check "." and ".." would pass the character loop.
  if (name == "." || name == "..") {
    return fail("invalid_args: profile name must be a simple managed profile name, not a path");
  }
  for (char32_t c : decode_utf8(name)) {
    if (!is_profile_name_char(c)) {
      return fail(
          "invalid_args: profile name may contain only letters, numbers, internal spaces, `_`, "
          "`-`, and `.`");
    }
  }
  return {};
}

}  // namespace vesk
