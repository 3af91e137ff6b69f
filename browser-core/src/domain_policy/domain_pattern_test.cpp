/*
 * Table-driven checks of parse_domain_patterns: each input is parsed and compared, as its display
 * forms joined by "|", with the expected list or with the full error text.
 */
#include "domain_policy/domain_pattern.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Returns the error prefixed by "error: " so a table row can expect either outcome as one string.
std::string parsed(std::string_view text) {
  auto patterns = parse_domain_patterns(text);
  if (!patterns) return "error: " + patterns.error().to_string();
  std::string out;
  for (const auto& shown : domain_pattern_strings(*patterns))
    out += (out.empty() ? "" : "|") + shown;
  return out;
}

TEST(DomainPatternTest, ParsesAndRefusesLists) {
  const std::string empty =
      "error: invalid_args: CORVANE_ALLOWED_DOMAINS contains an empty domain pattern";
  // The hint that label and single-label refusals carry; the rows refused on dot shape near the
  // end expect it absent.
  const std::string hint = "; use hosts like example.com or *.example.com";
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // Rows run from accepted lists, through the empty-piece error, to host refusals; a wildcard's
  // error names only the suffix after "*.", as in `com` for "*.com", and an upper-case input is
  // shown lowered.
  const Case cases[] = {
      {"example.com", "example.com"},
      {" Example.COM.. ,*.Docs.Example.com", "example.com|*.docs.example.com"},
      {"a.test,a.test", "a.test|a.test"},
      {"localhost", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"\xE3\x80\x80"
       "example.com\t",
       "example.com"},  // ideographic space trimmed
      {"", empty},
      {"example.com,", empty},
      {"a.test,,b.test", empty},
      {"...", empty},
      {" ", empty},
      {"https://Example.com",
       "error: invalid_args: invalid domain allowlist pattern `https://example.com`" + hint},
      {"example.com/path",
       "error: invalid_args: invalid domain allowlist pattern `example.com/path`" + hint},
      {"example.com:8080",
       "error: invalid_args: invalid domain allowlist pattern `example.com:8080`" + hint},
      {"exa mple.com",
       "error: invalid_args: invalid domain allowlist pattern `exa mple.com`" + hint},
      {"*.localhost", "error: invalid_args: invalid domain allowlist pattern `localhost`" + hint},
      {"*.com", "error: invalid_args: invalid domain allowlist pattern `com`" + hint},
      {"intranet", "error: invalid_args: invalid domain allowlist pattern `intranet`" + hint},
      {"-a.test", "error: invalid_args: invalid domain allowlist pattern `-a.test`" + hint},
      {"a_b.test", "error: invalid_args: invalid domain allowlist pattern `a_b.test`" + hint},
      {"*.", "error: invalid_args: invalid domain allowlist pattern `*`" + hint},
      {"*..a.test", "error: invalid_args: invalid domain allowlist pattern `.a.test`"},
      {".example.com", "error: invalid_args: invalid domain allowlist pattern `.example.com`"},
      {"a..b.test", "error: invalid_args: invalid domain allowlist pattern `a..b.test`"},
      {"*.*.example.com",
       "error: invalid_args: invalid domain allowlist pattern `*.example.com`" + hint},
  };
  // The input is streamed on failure so the broken row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << "input: " << c.text;
}

// The first piece fails before the parser reaches the empty pieces after it, so the error is the
// host refusal, not the empty-pattern one.
TEST(DomainPatternTest, ParseStopsAtFirstBadPiece) {
  EXPECT_EQ(parsed("bad host,,"),
            "error: invalid_args: invalid domain allowlist pattern `bad "
            "host`; use hosts like example.com or *.example.com");
}

}  // namespace
}  // namespace vesk
