#include "domain_policy/domain_url.h"

#include <algorithm>
#include <array>
#include <optional>

#include "domain_policy/url_text.h"
#include "text/ascii.h"
#include "text/white_space.h"

namespace vesk {

namespace {

using Kind = DomainUrlVerdict::Kind;

constexpr std::array<std::string_view, 9> kNonWebSchemes = {
    "about", "blob", "chrome", "data", "file", "javascript", "mailto", "moz-extension", "resource"};

// The non-web scheme that a text without "://" names before its first colon, in small letters.
std::optional<std::string> non_web_scheme(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string word = ascii_lower(text.substr(0, colon));
  if (std::ranges::find(kNonWebSchemes, word) == kNonWebSchemes.end()) return std::nullopt;
  return word;
}

// A web URL whose scheme no "//" follows, as a URL parser reads it: the slashes and backslashes
// after its colon are passed over and its host follows ("http:evil.test/x" opens evil.test).
std::optional<std::string> slashless_web_url(std::string_view text) {
  const std::optional<std::string> scheme = url_scheme(text);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  std::string_view rest = text.substr(scheme->size() + 1);
  if (rest.starts_with("//")) return std::nullopt;
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  return *scheme + "://" + std::string(rest);
}

// The text the allowlist reads a URL as, and the start URL Firefox is handed for it, from the
// text as a URL parser reads it (`url_parser_text`).
std::string judged_url_text(std::string_view read) {
  if (auto web = slashless_web_url(read)) return std::move(*web);
  if (read.find("://") != std::string_view::npos || non_web_scheme(read)) {
    return std::string(read);
  }
  return "https://" + std::string(read);
}

DomainUrlVerdict invalid_url(std::string_view trimmed) {
  return {Kind::invalid, "invalid URL `" + std::string(trimmed) + "` for domain allowlist"};
}

bool matches(const DomainPattern& pattern, std::string_view host) {
  if (pattern.kind == DomainPattern::Kind::exact) return host == pattern.text;
  return host.size() > pattern.text.size() && host.ends_with(pattern.text) &&
         host[host.size() - pattern.text.size() - 1] == '.';
}

}  // namespace

DomainUrlVerdict evaluate_domain_url(const DomainPolicy& policy, std::string_view url) {
  if (!policy.active()) return {Kind::allowed, {}};
  const std::string trimmed = url_parser_text(url);
  if (trimmed.empty()) {
    return {Kind::invalid, "empty URL cannot be checked against domain allowlist"};
  }
  const std::string target = judged_url_text(trimmed);
  const size_t separator = target.find("://");
  // Only a text that names a non-web scheme is read without "://".
  if (separator == std::string::npos) return {Kind::non_web, non_web_scheme(target).value_or("")};
  const std::string scheme = ascii_lower(std::string_view(target).substr(0, separator));
  if (scheme != "http" && scheme != "https") return {Kind::non_web, scheme};

  // The browser treats "\" like "/" in web URLs, so it ends the authority too; otherwise
  // "https://evil.test\@example.com/" would be judged by a host the browser never opens.
  const std::string_view rest = std::string_view(target).substr(separator + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty()) return invalid_url(trimmed);

  const size_t at = authority.rfind('@');
  const std::string_view host_port =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host;
  if (host_port.starts_with('[')) {
    const size_t close = host_port.find(']');
    if (close == std::string_view::npos) return invalid_url(trimmed);
    host = host_port.substr(1, close - 1);
  } else {
    host = host_port.substr(0, host_port.find(':'));
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  }
  const std::string lowered_host = ascii_lower(host);
  if (lowered_host.empty() || contains_white_space(lowered_host)) return invalid_url(trimmed);

  for (const DomainPattern& pattern : policy.patterns) {
    if (matches(pattern, lowered_host)) return {Kind::allowed, {}};
  }
  return {Kind::blocked, lowered_host};
}

Result<void> check_domain_policy(const DomainPolicy& policy, std::string_view url) {
  const DomainUrlVerdict verdict = evaluate_domain_url(policy, url);
  switch (verdict.kind) {
    case Kind::allowed:
      return {};
    case Kind::blocked:
      return fail("DomainPolicyError: host `" + verdict.detail +
                  "` is outside the active domain allowlist (" +
                  join_domain_patterns(policy.patterns) + ")");
    case Kind::non_web:
      return fail("DomainPolicyError: " + verdict.detail +
                  ": URLs are not allowed when a domain allowlist is active");
    case Kind::invalid:
      return fail("invalid_args: " + verdict.detail);
  }
  return {};
}

Result<std::string> judged_start_url(const DomainPolicy& policy, std::string_view url) {
  if (auto ok = check_domain_policy(policy, url); !ok) return fail(std::move(ok.error()));
  if (!policy.active()) return std::string(url);
  return judged_url_text(url_parser_text(url));
}

}  // namespace vesk
