/*
 * Tests the policy's precedence, its status line and JSON forms, the request context's round trip
 * through a record, and the reading of contexts from JSON. The last three tests cover
 * navigation_url_of and navigation_urls_of, whose tables list the URLs each command line is
 * expected to yield. Most tests are tables of inputs and expected text, each row checked in a loop
 * that prints the input on failure.
 */
#include "domain_policy/domain_policy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain_policy/navigation_url.h"
#include "platform/platform.h"

namespace vesk {
namespace {

// Flags that give a list through --allowed-domains and leave the skip flag off.
PolicyFlags allow_flag(std::string list) {
  PolicyFlags flags;
  flags.allowed_domains = std::move(list);
  return flags;
}

// Flags with only --no-allowed-domains set.
PolicyFlags no_allow_flag() {
  PolicyFlags flags;
  flags.no_allowed_domains = true;
  return flags;
}

// Flattens a status to "on|off source valid|invalid [p1|p2] message", so one string compares every
// field except env_var.
std::string summary(const DomainPolicyStatus& s) {
  std::string patterns;
  for (const auto& p : s.patterns) patterns += (patterns.empty() ? "" : "|") + p;
  return std::string(s.enabled ? "on" : "off") + " " + s.source + " " +
         (s.valid ? "valid" : "invalid") + " [" + patterns + "] " + s.message;
}

// The status with nothing set: inactive, source default, no patterns.
const char kDisabled[] =
    "off default valid [] domain allowlist is disabled by default; set "
    "CORVANE_ALLOWED_DOMAINS=example.com to enable it";
// The status whenever --no-allowed-domains is given, whatever the variable holds.
const char kSkipped[] =
    "off flag valid [] `--no-allowed-domains` disables domain allowlist checks for this command";

// Each row pairs the variable's value and the flags with the expected summary or error and a
// warning count; only the skip flag meeting a variable that parses expects a warning.
TEST(DomainPolicyTest, PrecedenceOfFlagsEnvironmentAndDefault) {
  struct Case {
    std::optional<std::string> env;
    PolicyFlags flags;
    std::string expected;  // status summary, or the error
    size_t warnings;
  };
  // The "A.test" row shows the variable lower-cased; the last two rows show an empty list failing
  // with the variable's name even when the list came from the flag.
  const Case cases[] = {
      {std::nullopt, {}, kDisabled, 0},
      {"A.test",
       {},
       "on env valid [a.test] domain allowlist is active from CORVANE_ALLOWED_DOMAINS: a.test",
       0},
      {"a.test", allow_flag("*.b.test, c.test"),
       "on flag valid [*.b.test|c.test] domain allowlist is active from --allowed-domains: "
       "*.b.test, c.test",
       0},
      // The variable is not read when the flag gives a list, even a broken variable.
      {"bad host", allow_flag("c.test"),
       "on flag valid [c.test] domain allowlist is active from --allowed-domains: c.test", 0},
      {"a.test", no_allow_flag(), kSkipped, 1},
      {"bad host", no_allow_flag(), kSkipped, 0},
      {std::nullopt, no_allow_flag(), kSkipped, 0},
      {"", {}, "invalid_args: CORVANE_ALLOWED_DOMAINS contains an empty domain pattern", 0},
      {std::nullopt, allow_flag(""),
       "invalid_args: CORVANE_ALLOWED_DOMAINS contains an empty domain pattern", 0},
  };
  // Each row goes through build_domain_policy; a failure is compared as its error text.
  for (const auto& c : cases) {
    auto policy = build_domain_policy(c.env, c.flags);
    const std::string got = policy ? summary(policy->status) : policy.error().to_string();
    EXPECT_EQ(got, c.expected) << "env: " << c.env.value_or("<unset>");
    if (policy) {
      // ASSERT ends the test at the first row with a wrong warning count.
      ASSERT_EQ(policy->warnings.size(), c.warnings);
      // A parsed policy is active exactly when its status says enabled.
      EXPECT_EQ(policy->active(), policy->status.enabled);
    }
  }
  // The one warning from the "a.test" row with the skip flag, checked field by field.
  const auto overridden = build_domain_policy("a.test", no_allow_flag())->warnings.at(0);
  EXPECT_EQ(overridden.code, "DOMAIN_POLICY_OVERRIDDEN");
  EXPECT_EQ(overridden.feature, "domain allowlist");
  EXPECT_EQ(overridden.message,
            "`--no-allowed-domains` skipped the allowlist set by CORVANE_ALLOWED_DOMAINS; this is "
            "a cooperative operator override, not a sandbox boundary.");
}

// The status functions never fail: a list that does not parse gives an inactive, invalid status
// whose message is the parse error.
TEST(DomainPolicyTest, StatusTurnsBadListsIntoInvalidStatus) {
  const std::string bad =
      "invalid_args: invalid domain allowlist pattern `x`; use hosts like example.com or "
      "*.example.com";
  EXPECT_EQ(summary(domain_policy_status_from_values(std::nullopt, allow_flag("x"))),
            "off flag invalid [] " + bad);
  EXPECT_EQ(summary(domain_policy_status_from_values("x", {})), "off env invalid [] " + bad);
  // The skip flag still wins, so the bad variable is not even reported as invalid.
  EXPECT_EQ(summary(domain_policy_status_from_values("x", no_allow_flag())), kSkipped);
  EXPECT_EQ(summary(domain_policy_status_from_values(std::nullopt, {})), kDisabled);

  const DomainPolicyStatus status = domain_policy_status_from_values("a.test", {});
  EXPECT_EQ(domain_policy_status_line(status),
            "Domain policy: domain allowlist is active from CORVANE_ALLOWED_DOMAINS: a.test");
  // The plain JSON value lists keys alphabetically, while the record below keeps the struct's
  // declared order.
  EXPECT_EQ(
      domain_policy_status_to_value(status).dump(),
      R"({"enabled":true,"envVar":"CORVANE_ALLOWED_DOMAINS","message":"domain allowlist is active from CORVANE_ALLOWED_DOMAINS: a.test","patterns":["a.test"],"source":"env","valid":true})");
  EXPECT_EQ(
      domain_policy_status_to_record(status).dump(),
      R"({"enabled":true,"source":"env","envVar":"CORVANE_ALLOWED_DOMAINS","valid":true,"patterns":["a.test"],"message":"domain allowlist is active from CORVANE_ALLOWED_DOMAINS: a.test"})");
}

// Sets the process variable, reads it through both entry points, then unsets it before any
// assertion can end the test early.
TEST(DomainPolicyTest, ResolveReadsTheEnvironment) {
  platform::set_env(kAllowedDomainsEnv, "env.test");
  auto policy = resolve_domain_policy({});
  const DomainPolicyStatus status = domain_policy_status_from_env();
  platform::set_env(kAllowedDomainsEnv, std::nullopt);
  ASSERT_TRUE(policy.has_value());
  EXPECT_EQ(policy->status.source, "env");
  EXPECT_EQ(status.patterns, std::vector<std::string>{"env.test"});
  // With the variable unset again, the status falls back to the default.
  EXPECT_EQ(domain_policy_status_from_env().source, "default");
}

// A policy from the flag gives a context of its display forms, which serialises in list order and
// restores to the same patterns with source "record".
TEST(DomainPolicyTest, RequestContextRoundTripsThroughARecord) {
  const DomainPolicy active = *build_domain_policy(std::nullopt, allow_flag("A.test,*.b.test"));
  const auto context = domain_policy_request_context(active);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(domain_policy_request_context_to_record(*context).dump(),
            R"({"enabled":true,"patterns":["a.test","*.b.test"]})");
  // An inactive policy gives no context at all.
  EXPECT_FALSE(domain_policy_request_context(*build_domain_policy(std::nullopt, {})).has_value());

  auto restored = domain_policy_from_record(context);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(summary(restored->status),
            "on record valid [a.test|*.b.test] domain allowlist restored from pending "
            "confirmation: a.test, *.b.test");
  EXPECT_TRUE(restored->warnings.empty());

  const std::string disabled =
      "off record valid [] domain allowlist was disabled when this confirmation was recorded";
  // No context and a context with enabled false restore the same inactive status, even with
  // patterns present.
  EXPECT_EQ(summary(domain_policy_from_record(std::nullopt)->status), disabled);
  EXPECT_EQ(
      summary(domain_policy_from_record(DomainPolicyRequestContext{false, {"a.test"}})->status),
      disabled);
  // An enabled context with no patterns joins to an empty list, which fails with the empty-pattern
  // error.
  EXPECT_EQ(domain_policy_from_record(DomainPolicyRequestContext{true, {}}).error().to_string(),
            "invalid_args: CORVANE_ALLOWED_DOMAINS contains an empty domain pattern");
}

// Reads contexts from JSON text: the object form with an unknown key ignored, the two-element
// array form, and errors for a missing field, a repeated field and a wrong type, each with its
// position.
TEST(DomainPolicyTest, ReadsRequestContexts) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"patterns":["a.test"],"enabled":true,"extra":1})", "true a.test"},
      {R"([false,["a.test","*.b.test"]])", "false a.test *.b.test"},
      {R"({"enabled":true})", "missing field `patterns` at line 1 column 16"},
      {R"({"enabled":true,"enabled":true,"patterns":[]})",
       "duplicate field `enabled` at line 1 column 25"},
      {R"({"enabled":true,"patterns":"a.test"})",
       "invalid type: string \"a.test\", expected a sequence at line 1 column 35"},
  };
  for (const auto& c : cases) {
    // Parsing the text must succeed for every row; only reading the context may fail.
    auto node = json::parse_document(c.text);
    ASSERT_TRUE(node.has_value()) << c.text;
    auto context = read_domain_policy_request_context(*node);
    std::string got;
    if (context) {
      got = context->enabled ? "true" : "false";
      // Renders a read context as "true" or "false" followed by each pattern.
      for (const auto& p : context->patterns) got += " " + p;
    } else {
      got = context.error().to_string();
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Each row is a command's words and the single URL navigation_url_of is expected to return, or
// none.
TEST(NavigationUrlTest, FindsTheUrlACommandLineOpens) {
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    std::optional<std::string> expected;
  };
  // Rows expect the first operand left after the options that take a value, none for a command
  // word in another case or a batch, "-x" treated as an option but "-1" as a URL, and tab new and
  // window new differing in which options take a value.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"open", "https://a.test"}, "https://a.test"},
      {{"goto", "--label", "x", "--init-script", "s.js", "--new-tab", "a.test"}, "a.test"},
      {{"navigate", "--headers"}, std::nullopt},
      // --headers takes a value: the page is the word after it.
      {{"open", "--headers", "a.test", "https://evil.test/"}, "https://evil.test/"},
      {{"open", "https://evil.test/", "--headers", "{\"X\":\"1\"}"}, "https://evil.test/"},
      {{"open", "x"}, "x"},
      {{"open", "-x"}, std::nullopt},
      {{"open", "-1"}, "-1"},
      {{"tab", "new", "--label", "l", "u.test"}, "u.test"},
      // For tab new, --init-script is an option without a value.
      {{"tabs", "new", "--init-script", "s.js"}, "s.js"},
      {{"tab", "new"}, std::nullopt},
      {{"window", "new", "https://evil.test/"}, "https://evil.test/"},
      {{"window", "new", "--label", "w", "u.test"}, "w"},  // window takes no label
      {{"tab", "--label", "l", "new", "u.test"}, "u.test"},
      {{"window", "new"}, std::nullopt},
      {{"window", "list", "a.test"}, std::nullopt},
      {{"tab", "list", "a.test"}, std::nullopt},
      {{"batch", "open a.test"}, std::nullopt},
      {{"Open", "a.test"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The message names the command word, or nothing for the empty row.
    EXPECT_EQ(navigation_url_of(c.words), c.expected) << (c.words.empty() ? "" : c.words[0]);
  }
}

// navigation_urls_of is expected to list every URL: a batch contributes those of each quoted
// sub-command line, nested batches included, and auth save and launch contribute each --url value,
// spaced or joined with "=".
TEST(NavigationUrlTest, ABatchIsJudgedByTheUrlsOfItsSubcommandsAndAuthSaveByItsLoginPage) {
  using Words = std::vector<std::string>;
  // Rows where a command opens nothing, auth login among them, or where a batch line does not
  // split, expect an empty list.
  const struct {
    Words words;
    Words expected;
  } cases[] = {
      {{"open", "a.test"}, {"a.test"}},
      {{"click", "a.test"}, {}},
      {{"batch", "--bail", "open a.test", "get title", "--bail", "tab new 'b.test'"},
       {"a.test", "b.test"}},
      {{"batch", "tab new --label w c.test", "goto --headers h d.test"}, {"c.test", "d.test"}},
      {{"batch", "open a.test", "open \"b.test"}, {}},  // the action policy refuses the split
      {{"batch"}, {}},
      {{"Batch", "open a.test"}, {}},
      {{"auth", "save", "x", "--url", "a.test", "--username", "u", "--url=b.test"},
       {"a.test", "b.test"}},
      {{"auth", "save", "x", "--url"}, {}},
      {{"auth", "login", "x", "--url", "a.test"}, {}},
      {{"auth", "--url", "a.test"}, {}},
      {{"batch", "auth save x --url=a.test --password p", "open b.test"}, {"a.test", "b.test"}},
      {{"batch", "get title", "batch 'batch \"tab new a.test\"' 'open b.test'"},
       {"a.test", "b.test"}},
      {{"batch", "launch --url a.test --profile p", "launch --url=b.test"}, {"a.test", "b.test"}},
      {{"launch", "--url", "a.test"}, {"a.test"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_urls_of(c.words), c.expected) << ::testing::PrintToString(c.words);
  }
}

// When a line can be read more than one way, every reading's URL is expected; words a browser
// would open as URLs on their own are listed after the page, while prose, JSON text and password
// values are not.
TEST(NavigationUrlTest, EveryReadingOfANavigationLineIsJudged) {
  using Words = std::vector<std::string>;
  // Control characters, tabs, line breaks, a backslash before a slash and an unknown scheme such
  // as "x-app:" still count as URLs, while "Note: x", "Data: Q3 report" and "--label=shop" do not.
  const struct {
    Words words;
    // The order within each expected list is part of the check.
    Words expected;
  } cases[] = {
      // An option's value where the URL belongs: no reading finds one, the words stand in.
      {{"open", "--label", "https://evil.test/"}, {"https://evil.test/"}},
      {{"goto", "--headers", "https://evil.test/"}, {"https://evil.test/"}},
      {{"navigate", "--init-script", "x.js"}, {"x.js"}},
      {{"open", "--label", "a.test", "--headers", "b.test"}, {"a.test", "b.test"}},
      {{"tab", "new", "--label", "b.test"}, {"b.test"}},
      {{"window", "new", "--new", "--label", "b.test"}, {"b.test"}},
      // `tab new` takes neither option: every operand is a page some reader may open.
      {{"tab", "new", "--headers", "a.test", "b.test"}, {"a.test", "b.test"}},
      {{"tabs", "new", "--init-script", "a.test", "b.test"}, {"a.test", "b.test"}},
      {{"tab", "new", "--label", "l", "--headers", "a.test", "b.test"}, {"a.test", "b.test"}},
      {{"window", "new", "--label", "l", "a.test"}, {"l", "a.test"}},
      {{"open", "https://example.com/", "evil.test"}, {"https://example.com/", "evil.test"}},
      {{"tab", "new", "--label", "l", "a.test"}, {"a.test"}},
      // Lines whose readings agree.
      {{"open", "--label", "My Tab", "https://example.com/"}, {"https://example.com/"}},
      {{"open", "--headers", R"({"X-A":"1"})", "https://example.com/"}, {"https://example.com/"}},
      {{"tab", "new", "https://example.com/"}, {"https://example.com/"}},
      {{"open", "--new-tab"}, {}},
      {{"tab", "new"}, {}},
      {{"batch", "open --label b.test", "tab new --headers a.test c.test"},
       {"b.test", "a.test", "c.test"}},
      // Every word and option value that a browser would open as a URL of its own, beside the
      // page the line opens.
      {{"open", "--label", "https://evil.test/", "https://example.com/"},
       {"https://example.com/", "https://evil.test/"}},
      {{"goto", "--headers", "//evil.test/x", "https://example.com/"},
       {"https://example.com/", "//evil.test/x"}},
      {{"navigate", "--init-script", "https://evil.test/", "example.com"},
       {"example.com", "https://evil.test/"}},
      {{"open", "https://example.com/", "https://evil.test/"},
       {"https://example.com/", "https://evil.test/"}},
      {{"tab", "new", "--label", "JavaScript:alert(1)", "https://example.com/"},
       {"https://example.com/", "JavaScript:alert(1)"}},
      {{"tabs", "new", "--label", "view-source:x", "example.com", "data:text/html,x"},
       {"example.com", "data:text/html,x", "view-source:x"}},
      {{"open", "--label=https://evil.test/"}, {"https://evil.test/"}},
      {{"open", "--headers=about:blank", "--init-script=file:x.js", "--url=blob:x", "example.com"},
       {"example.com", "about:blank", "file:x.js", "blob:x"}},
      {{"open", "--label", "\u00a0http:evil.test", "example.com"},
       {"example.com", "\u00a0http:evil.test"}},
      // Read as a URL parser reads it: C0 controls and blanks at the ends dropped, tabs and line
      // breaks anywhere removed.
      {{"open", "--label", "\x01http:evil.test/x", "https://example.com/"},
       {"https://example.com/", "\x01http:evil.test/x"}},
      {{"open", "--label", "ht\ttp:evil.test/x", "https://example.com/"},
       {"https://example.com/", "ht\ttp:evil.test/x"}},
      {{"goto", "--label", "http\n:evil.test/x", "https://example.com/"},
       {"https://example.com/", "http\n:evil.test/x"}},
      {{"open", "--label", "\x01//evil.test/x", "https://example.com/"},
       {"https://example.com/", "\x01//evil.test/x"}},
      {{"open", "--label", "\\/evil.test/x", "https://example.com/"},
       {"https://example.com/", "\\/evil.test/x"}},
      {{"open", "--label=\x1fhttps://evil.test/", "https://example.com/"},
       {"https://example.com/", "\x1fhttps://evil.test/"}},
      {{"open", "--label", "x-app://evil.test/", "https://example.com/"},
       {"https://example.com/", "x-app://evil.test/"}},
      // Prose is no URL: a word before a colon that is no scheme, a scheme's word and a blank, a
      // JSON text that holds a URL.
      {{"open", "--label", "Note: x", "--headers", R"({"X-A":"1"})", "example.com"},
       {"example.com"}},
      {{"open", "--label", "Data: Q3 report", "--label", "About: us", "https://example.com/"},
       {"https://example.com/"}},
      {{"open", "--headers", R"({"Referer":"https://example.com/"})", "https://example.com/"},
       {"https://example.com/"}},
      {{"open", "--headers={\"Referer\":\"https://evil.test/\"}", "https://example.com/"},
       {"https://example.com/"}},
      {{"open", "--label=shop", "example.com"}, {"example.com"}},
      // Option names in any letter case, and as written.
      {{"open", "--LABEL", "a.test", "b.test"}, {"a.test", "b.test"}},
      {{"tab", "new", "--Headers", "a.test", "b.test"}, {"a.test", "b.test"}},
      {{"launch", "--URL", "a.test", "--Url=b.test"}, {"a.test", "b.test"}},
      {{"auth", "save", "x", "--URL", "a.test", "--password", "p"}, {"a.test"}},
      {{"launch", "--profile", "https://evil.test/"}, {"https://evil.test/"}},
      {{"batch", "batch 'open --label=https://evil.test/ https://example.com/'"},
       {"https://example.com/", "https://evil.test/"}},
      // The sub-command word found past options, as the action policy finds it.
      {{"tab", "--x", "new", "evil.test"}, {"evil.test"}},
      {{"window", "--label", "new", "evil.test"}, {"evil.test"}},
      {{"auth", "--x", "save", "s", "--url", "evil.test"}, {"evil.test"}},
      // Past the options that take a value before the sub-command word.
      {{"tab", "--label", "x", "new", "https://evil.test/"}, {"https://evil.test/"}},
      {{"auth", "--username", "u", "save", "s", "--url", "https://evil.test/", "--password", "p"},
       {"https://evil.test/"}},
      {{"auth", "--url", "https://evil.test/", "save", "s"}, {"https://evil.test/"}},
      // A word beginning with "--" after "--password" is the next option.
      {{"auth", "save", "s", "--password", "--url=https://evil.test/", "--username", "u"},
       {"https://evil.test/"}},
      // A password is filled in, never opened, and a refusal would print it.
      {{"auth", "save", "s", "--url", "example.com", "--password", "https://pw.test/",
        "--password=javascript:pw"},
       {"example.com"}},
  };
  // PrintToString shows every word of a failing row, so the row can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_urls_of(c.words), c.expected) << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace vesk
