/*
 * Turns the comma-separated allowlist text into DomainPattern values and checks each host.
 * parse_domain_patterns trims, lower-cases and splits off a leading "*." from each piece, then
 * hands the host to validate_domain_pattern_host, which the anonymous helpers back with the IPv4
 * and label rules. The first bad piece ends the parse, so a list is either wholly parsed or
 * refused with one message.
 */
#include "domain_policy/domain_pattern.h"

#include "text/ascii.h"
#include "text/white_space.h"

namespace vesk {

namespace {

// Builds the refusal that ends with a hint; the dot-shape checks in validate_domain_pattern_host
// use a bare message without it.
std::string hint_error(std::string_view shown) {
  return "invalid_args: invalid domain allowlist pattern `" + std::string(shown) +
         "`; use hosts like " + std::string(kExampleAllowedHost) + " or *." +
         std::string(kExampleAllowedHost);
}

bool is_ipv4_dotted(std::string_view host) {
  int parts = 0;
  size_t pos = 0;
  while (true) {
    const size_t dot = host.find('.', pos);
    // With no further dot, npos as the length takes the rest of the string as the last part.
    const std::string_view part = host.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char ch : part) {
      if (ch < '0' || ch > '9') return false;
      value = value * 10 + (ch - '0');
    }
    // A leading zero makes the text not an IPv4 address in dotted-decimal form.
    if (value > 255 || (part.size() > 1 && part[0] == '0')) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

// A label is one or more ASCII letters, digits or hyphens, with no hyphen at either end, so "-a"
// and "a_b" fail.
bool valid_label(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  for (char ch : label) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string DomainPattern::display() const { return kind == Kind::wildcard ? "*." + text : text; }

Result<void> validate_domain_pattern_host(std::string_view host, bool wildcard) {
  // These shape errors carry no hint, and once they pass every label split below is non-empty.
  if (host.empty() || host.front() == '.' || host.back() == '.' ||
      host.find("..") != std::string_view::npos) {
    return fail("invalid_args: invalid domain allowlist pattern `" + std::string(host) + "`");
  }
  // Only an exact pattern may name localhost or a dotted IPv4 address; as a wildcard suffix,
  // "localhost" goes through the label rules and then fails the dot rule below.
  if (!wildcard && (host == "localhost" || is_ipv4_dotted(host))) return {};
  size_t pos = 0;
  while (true) {
    const size_t dot = host.find('.', pos);
    const std::string_view label =
        host.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    if (!valid_label(label)) return fail(hint_error(host));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // A single label such as "intranet", or the suffix "com" of "*.com", is refused even though the
  // label itself is valid.
  if (host.find('.') == std::string_view::npos) return fail(hint_error(host));
  return {};
}

Result<std::vector<DomainPattern>> parse_domain_patterns(std::string_view text) {
  std::vector<DomainPattern> patterns;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    std::string_view piece =
        trim_white_space(text.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
    while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
    // Trailing dots are already gone, so "Example.COM.." became "example.com" and "..." is empty;
    // an empty piece also comes from "", a trailing comma or ",,".
    if (piece.empty()) {
      // The message names CORVANE_ALLOWED_DOMAINS whatever source the text came from.
      return fail("invalid_args: CORVANE_ALLOWED_DOMAINS contains an empty domain pattern");
    }
    const std::string lowered = ascii_lower(piece);
    // Scheme, path and port separators and inner white space are refused here, and the message
    // shows the lowered text.
    if (lowered.find_first_of("/:") != std::string::npos || contains_white_space(lowered)) {
      return fail(hint_error(lowered));
    }
    DomainPattern pattern;
    // Only one "*." is split off, so "*.*.example.com" leaves "*" as a label that fails.
    if (lowered.starts_with("*.")) {
      pattern = {DomainPattern::Kind::wildcard, lowered.substr(2)};
    } else {
      pattern = {DomainPattern::Kind::exact, lowered};
    }
    if (auto ok = validate_domain_pattern_host(pattern.text,
                                               pattern.kind == DomainPattern::Kind::wildcard);
        !ok) {
      return fail(std::move(ok.error()));
    }
    patterns.push_back(std::move(pattern));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return patterns;
}

std::vector<std::string> domain_pattern_strings(const std::vector<DomainPattern>& patterns) {
  std::vector<std::string> out;
  out.reserve(patterns.size());
  for (const auto& p : patterns) out.push_back(p.display());
  return out;
}

std::string join_domain_patterns(const std::vector<DomainPattern>& patterns) {
  std::string out;
  for (const auto& p : patterns) {
    if (!out.empty()) out += ", ";
    out += p.display();
  }
  return out;
}

}  // namespace vesk
