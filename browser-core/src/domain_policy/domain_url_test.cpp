#include "domain_policy/domain_url.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

DomainPolicy policy_of(std::string_view list) {
  PolicyFlags flags;
  flags.allowed_domains = std::string(list);
  auto policy = build_domain_policy(std::nullopt, flags);
  EXPECT_TRUE(policy.has_value());
  return *policy;
}

std::string judged(const DomainPolicy& policy, std::string_view url) {
  auto ok = check_domain_policy(policy, url);
  return ok ? "ok" : ok.error().to_string();
}

TEST(DomainUrlTest, InactivePolicyPassesAnything) {
  const DomainPolicy inactive = *build_domain_policy(std::nullopt, PolicyFlags{});
  for (std::string_view url : {"", "javascript:alert(1)", "://", "https://evil.test"}) {
    EXPECT_EQ(judged(inactive, url), "ok") << url;
  }
}

TEST(DomainUrlTest, JudgesUrls) {
  const DomainPolicy policy = policy_of("example.com,*.docs.test,127.0.0.1");
  const std::string outside =
      "` is outside the active domain allowlist (example.com, *.docs.test, 127.0.0.1)";
  struct Case {
    std::string_view url;
    std::string expected;
  };
  const Case cases[] = {
      {"https://example.com/path", "ok"},
      {"  HTTP://EXAMPLE.COM.:8080/x  ", "ok"},
      {"example.com", "ok"},
      {"Example.com/page?q=1", "ok"},
      {"https://user:pw@example.com/", "ok"},
      {"https://example.com#frag", "ok"},
      {"https://a.b.docs.test", "ok"},
      {"http://127.0.0.1:3000/", "ok"},
      {"https://docs.test/", "DomainPolicyError: host `docs.test" + outside},
      {"https://www.example.com", "DomainPolicyError: host `www.example.com" + outside},
      {"https://example.com@evil.test/", "DomainPolicyError: host `evil.test" + outside},
      {"https://evil.test/@example.com", "DomainPolicyError: host `evil.test" + outside},
      // The browser ends the authority at a backslash, so the host is evil.test.
      {"https://evil.test\\@example.com/", "DomainPolicyError: host `evil.test" + outside},
      {"https://evil.test\\.example.com", "DomainPolicyError: host `evil.test" + outside},
      {"https://[::1]:8080/", "DomainPolicyError: host `::1" + outside},
      {"about:blank",
       "DomainPolicyError: about: URLs are not allowed when a domain allowlist is active"},
      {"JavaScript:alert('x')",
       "DomainPolicyError: javascript: URLs are not allowed when a domain allowlist is active"},
      {"FTP://example.com",
       "DomainPolicyError: ftp: URLs are not allowed when a domain allowlist is active"},
      {"://example.com",
       "DomainPolicyError: : URLs are not allowed when a domain allowlist is active"},
      {"localhost:3000", "DomainPolicyError: host `localhost" + outside},
      {"   ", "invalid_args: empty URL cannot be checked against domain allowlist"},
      {"https://", "invalid_args: invalid URL `https://` for domain allowlist"},
      {"https:///path", "invalid_args: invalid URL `https:///path` for domain allowlist"},
      {"https://[::1/", "invalid_args: invalid URL `https://[::1/` for domain allowlist"},
      {"https://user@:80", "invalid_args: invalid URL `https://user@:80` for domain allowlist"},
      {"https://...", "invalid_args: invalid URL `https://...` for domain allowlist"},
      {"https://ex ample.com",
       "invalid_args: invalid URL `https://ex ample.com` for domain allowlist"},
      // Read as a URL parser reads it: C0 controls and blanks at the ends dropped, tabs and line
      // breaks anywhere removed, and a web scheme's host found past the slashes after its colon.
      {"\x01https://example.com/\x1f", "ok"},
      {"ht\ttps://exam\nple.com/", "ok"},
      {"\x01http:evil.test/x", "DomainPolicyError: host `evil.test" + outside},
      {"HTTPS:/\\evil.test", "DomainPolicyError: host `evil.test" + outside},
      {"http:example.com/x", "ok"},
      {"\x01//evil.test/x", "invalid_args: invalid URL `//evil.test/x` for domain allowlist"},
      {"\x02 ", "invalid_args: empty URL cannot be checked against domain allowlist"},
  };
  for (const auto& c : cases) EXPECT_EQ(judged(policy, c.url), c.expected) << "url: " << c.url;
}

// Firefox reads a start URL without a scheme, or one that begins with a blank it does not trim,
// as a file of its working folder; under an allowlist it gets the URL that was judged, and a
// start URL the allowlist refuses gets its refusal.
TEST(DomainUrlTest, AStartUrlIsTheUrlTheAllowlistJudged) {
  const DomainPolicy active = policy_of("example.com");
  const DomainPolicy inactive = *build_domain_policy(std::nullopt, PolicyFlags{});
  const auto start = [](const DomainPolicy& policy, std::string_view url) {
    auto judged = judged_start_url(policy, url);
    return judged ? *judged : judged.error().to_string();
  };
  const std::string outside =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";
  const struct {
    std::string_view url;
    std::string active;
  } cases[] = {
      {"example.com/index.html", "https://example.com/index.html"},
      {" example.com ", "https://example.com"},
      {"example.com:8443/a", "https://example.com:8443/a"},
      {"http://example.com/", "http://example.com/"},
      {"HTTPS://example.com/", "HTTPS://example.com/"},
      {"\u00a0https://example.com/go.html", "https://example.com/go.html"},
      {"\u3000https://example.com/go.html\u2003", "https://example.com/go.html"},
      {"\u3000example.com/go.html", "https://example.com/go.html"},
      {"\u00a0https://evil.test/", outside},
      {"\u00a0about:blank",
       "DomainPolicyError: about: URLs are not allowed when a domain allowlist is active"},
      {"\u00a0//evil.test/", "invalid_args: invalid URL `//evil.test/` for domain allowlist"},
      {"\x01http:example.com/a", "http://example.com/a"},
      {"ht\ttps://example.com/\n", "https://example.com/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start(active, c.url), c.active) << c.url;
    // Without an allowlist the text goes as it was given.
    EXPECT_EQ(start(inactive, c.url), c.url) << c.url;
    // What it hands on is allowed as the text was.
    if (c.active.starts_with("http")) {
      EXPECT_EQ(judged(active, c.active), "ok") << c.url;
    }
  }
}

}  // namespace
}  // namespace vesk
