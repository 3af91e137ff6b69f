/*
 * Checks one file or folder name against the Windows aliasing rules: a trailing "." or " " always
 * counts, otherwise the text before the first dot, with trailing blanks trimmed, is compared
 * case-insensitively to the device names.
 */
#include "path_syntax/windows_names.h"

#include <string>

#include "text/ascii.h"

namespace vesk {
namespace {

bool is_device_name(std::string_view base) {
  const std::string lower = ascii_lower(base);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

}  // namespace

bool windows_aliases_file_name(std::string_view name) {
  if (name.ends_with('.') || name.ends_with(' ')) return true;
  std::string_view base = name.substr(0, name.find('.'));
  while (base.ends_with(' ')) base.remove_suffix(1);
  return is_device_name(base);
}

}  // namespace vesk
