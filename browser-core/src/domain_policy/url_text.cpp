#include "domain_policy/url_text.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk {
namespace {

// The schemes of the URLs that Firefox opens from a text without "//".
constexpr std::array<std::string_view, 8> kOpenedSchemes = {
    "about", "blob", "data", "file", "http", "https", "javascript", "view-source"};

// What a URL parser drops at either end: C0 controls and the space, and, as the allowlist has
// always trimmed it, every other white space.
bool is_dropped_at_end(char32_t c) { return c <= 0x20 || is_white_space(c); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string url_parser_text(std::string_view text) {
  const std::string_view kept = trim_chars(text, is_dropped_at_end);
  std::string out;
  out.reserve(kept.size());
  for (char c : kept) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

std::optional<std::string> url_scheme(std::string_view text) {
  if (text.empty() || !is_letter(text[0])) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return ascii_lower(text.substr(0, i));
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

bool is_scheme_relative(std::string_view text) {
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  return text.size() >= 2 && slash(text[0]) && slash(text[1]);
}

bool reads_as_url(std::string_view text) {
  const std::string read = url_parser_text(text);
  if (is_scheme_relative(read)) return true;
  const std::optional<std::string> scheme = url_scheme(read);
  if (!scheme) return false;
  const std::string_view rest = std::string_view(read).substr(scheme->size() + 1);
  if (rest.starts_with("//")) return true;
  if (std::ranges::find(kOpenedSchemes, *scheme) == kOpenedSchemes.end()) return false;
  return rest.empty() || !is_white_space(utf8_char_at(rest, 0).value);
}

}  // namespace vesk
