/*
 * Turns a --profile value into a managed profile name. The result is the trimmed value itself or,
 * for a path-like value, a slug of its last component plus "-" and eight hex digits hashed from
 * the whole trimmed value. Either result must pass validate_profile_name, whose error is returned
 * unchanged.
 */
#include "cli/profile_name.h"

#include <cstdint>
#include <cstdio>

#include "profiles/profile_name.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk::cli {
namespace {

char profile_slug_char(char32_t c) { return is_profile_name_char(c) ? static_cast<char>(c) : '-'; }

// A value is path-like if it has any slash or backslash, or an ASCII byte followed by ':', as in
// "C:work".
bool is_path_like(std::string_view v) {
  if (v.find_first_of("/\\") != std::string_view::npos) return true;
  return v.size() >= 2 && static_cast<unsigned char>(v[0]) < 0x80 && v[1] == ':';
}

// FNV-1a over the bytes with the 64-bit offset basis and prime, cut to the low 32 bits.
uint32_t fnv1a_low32(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return static_cast<uint32_t>(hash);
}

// Dashes are stripped after white space is trimmed, so a space beside a stripped dash stays at the
// end. An empty, "." or ".." slug becomes "profile".
std::string slug_of_path(std::string_view value) {
  std::string_view path = value;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos) path.remove_prefix(sep + 1);
  std::string slug;
  for (char32_t c : decode_utf8(path)) slug.push_back(profile_slug_char(c));
  std::string_view trimmed = trim_white_space(slug);
  while (!trimmed.empty() && trimmed.front() == '-') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '-') trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return "profile";
  return std::string(trimmed);
}

}  // namespace

Result<std::string> profile_name_from_arg(std::string_view value) {
  const std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return fail("invalid_args: --profile requires a non-empty value");
  std::string candidate;
  if (is_path_like(trimmed)) {
    char hex[9];
    // Nine bytes hold eight zero-padded hex digits and the NUL.
    std::snprintf(hex, sizeof hex, "%08x", fnv1a_low32(trimmed));
    candidate = slug_of_path(trimmed) + "-" + hex;
  } else {
    candidate = std::string(trimmed);
  }
  if (auto ok = validate_profile_name(candidate); !ok) return std::unexpected(ok.error());
  return candidate;
}

}  // namespace vesk::cli
