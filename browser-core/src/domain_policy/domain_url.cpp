#include "domain_policy/domain_url.h"

#include <array>

#include "text/ascii.h"
#include "text/white_space.h"

namespace vesk {

namespace {

using Kind = DomainUrlVerdict::Kind;

constexpr std::array<std::string_view, 9> kNonWebSchemes = {
    "about", "blob", "chrome", "data", "file", "javascript", "mailto", "moz-extension", "resource"};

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
  const std::string_view trimmed = trim_white_space(url);
  if (trimmed.empty()) {
    return {Kind::invalid, "empty URL cannot be checked against domain allowlist"};
  }
  const bool has_separator = trimmed.find("://") != std::string_view::npos;
  if (!has_separator) {
    const std::string lowered = ascii_lower(trimmed);
    const size_t colon = lowered.find(':');
    if (colon != std::string::npos) {
      const std::string_view word = std::string_view(lowered).substr(0, colon);
      for (std::string_view scheme : kNonWebSchemes) {
        if (word == scheme) return {Kind::non_web, std::string(word)};
      }
    }
  }
  const std::string target =
      has_separator ? std::string(trimmed) : "https://" + std::string(trimmed);
  const size_t separator = target.find("://");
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

std::string browser_start_url(const DomainPolicy& policy, std::string_view url) {
  if (!policy.active() || url.find("://") != std::string_view::npos) return std::string(url);
  return "https://" + std::string(trim_white_space(url));
}

}  // namespace vesk
