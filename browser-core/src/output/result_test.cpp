/*
 * Tests rendering and warning attachment with table cases compared exactly. They cover the text
 * and envelope renderings, the wrapping of non-object results, the order of policy and
 * ignored-flag warnings and which of them are redacted, the order of warnings_to_values and the
 * redacted config warning lines.
 */
#include "output/result.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "output/warnings.h"

namespace vesk {
namespace {

using nlohmann::json;

TEST(RenderResult, TextAndJsonModes) {
  struct Case {
    json result;
    bool json_mode;
    std::string expected;
  };
  // Expected pretty JSON lists keys alphabetically, as nlohmann::json keeps object keys sorted, so
  // "a" precedes "text" and "data" precedes "success"; a non-object result such as [1] gets an
  // empty envelope "warnings".
  const Case cases[] = {
      {json{{"text", "hello"}, {"warnings", json::array({1})}, {"x", 1}}, false, "hello"},
      {json{{"text", 5}, {"a", json::array({1})}}, false,
       "{\n  \"a\": [\n    1\n  ],\n  \"text\": 5\n}"},
      {json{{"b", true}}, false, "{\n  \"b\": true\n}"},
      {json("plain"), false, "\"plain\""},
      {ok_result(), false, "ok"},
      {ok_result(), true,
       "{\n  \"data\": {\n    \"text\": \"ok\"\n  },\n  \"success\": true,\n  \"warnings\": []\n}"},
      {json{{"text", "t"}, {"warnings", nullptr}}, true,
       "{\n  \"data\": {\n    \"text\": \"t\",\n    \"warnings\": null\n  },\n  \"success\": true,\n"
       "  \"warnings\": null\n}"},
      {json{{"warnings", json::array({json{{"code", "C"}}})}}, true,
       "{\n  \"data\": {\n    \"warnings\": [\n      {\n        \"code\": \"C\"\n      }\n    ]\n"
       "  },\n  \"success\": true,\n  \"warnings\": [\n    {\n      \"code\": \"C\"\n    }\n  ]\n}"},
      {json::array({1}), true,
       "{\n  \"data\": [\n    1\n  ],\n  \"success\": true,\n  \"warnings\": []\n}"},
  };
  for (const Case& c : cases) {
    auto text = render_result(c.result, c.json_mode);
    // ASSERT stops the test at the first case that fails to render; the dumped result names that
    // case.
    ASSERT_TRUE(text) << c.result.dump();
    EXPECT_EQ(*text, c.expected) << c.result.dump();
  }
}

TEST(RenderResult, InvalidUtf8IsAnErrorNotAThrow) {
  // A lone 0xFF byte is not valid UTF-8, and the non-string "text" forces the whole result to be
  // serialized in text mode, so both modes must return an error.
  const json result{{"text", 1}, {"x", "\xFF"}};
  EXPECT_FALSE(render_result(result, false));
  EXPECT_FALSE(render_result(result, true));
}

TEST(PushWarning, AttachesOrWrapsTheResult) {
  // Each case shows one branch: an empty object gains the array, a non-array "warnings" is
  // replaced, an existing array is extended, and strings, arrays and null are wrapped as their
  // compact JSON under "text".
  const json w{{"code", "C"}, {"feature", "f"}, {"message", "m"}};
  const struct {
    json before;
    json after;
  } cases[] = {
      {json::object(), json{{"warnings", {w}}}},
      {json{{"text", "t"}, {"warnings", "x"}}, json{{"text", "t"}, {"warnings", {w}}}},
      {json{{"warnings", json::array({1})}}, json{{"warnings", {1, w}}}},
      {json("a\"b"), json{{"text", "\"a\\\"b\""}, {"warnings", {w}}}},
      {json::array({1, "x"}), json{{"text", "[1,\"x\"]"}, {"warnings", {w}}}},
      {json(nullptr), json{{"text", "null"}, {"warnings", {w}}}},
  };
  for (const auto& c : cases) {
    json result = c.before;
    push_warning(result, w);
    EXPECT_EQ(result, c.after) << c.before.dump();
  }
}

TEST(PushWarning, WrappedStringPrintsWithItsQuotes) {
  json result = "done";
  push_warning(result, ignored_flag_warning("--headed"));
  // The wrapped "text" holds the JSON dump of the string, so text mode prints it with its quotes
  // and without any warning line.
  EXPECT_EQ(*render_result(result, false), "\"done\"");
}

// The messages carry token=1 to show that policy warnings stay unredacted, unlike the ignored-flag
// messages.
const PolicyWarning kDomainA{"DOMAIN_POLICY_OVERRIDDEN", "domain allowlist", "first token=1"};
const PolicyWarning kDomainB{"DOMAIN_POLICY_OVERRIDDEN", "domain allowlist", "second"};
const PolicyWarning kState{"STATE_POLICY_OVERRIDDEN", "state load", "state"};

json object_of(const PolicyWarning& w) {
  return json{{"code", w.code}, {"feature", w.feature}, {"message", w.message}};
}

TEST(PolicyWarnings, TextModeAppendsLinesAndPushesObjectsUnredacted) {
  const std::vector<PolicyWarning> domain = {kDomainA, kDomainB};
  json text_result = ok_result();
  ASSERT_TRUE(add_domain_policy_warnings(text_result, domain, true));
  EXPECT_EQ(text_result,
            (json{{"text",
                   "ok\nWarning [DOMAIN_POLICY_OVERRIDDEN]: first token=1"
                   "\nWarning [DOMAIN_POLICY_OVERRIDDEN]: second"},
                  {"warnings", {object_of(kDomainA), object_of(kDomainB)}}}));

  json json_result = ok_result();
  ASSERT_TRUE(add_domain_policy_warnings(json_result, domain, false));
  EXPECT_EQ(json_result, (json{{"text", "ok"}, {"warnings", {object_of(kDomainA), object_of(kDomainB)}}}));

  // A numeric "text" gets no warning line but still receives the warning object.
  json no_text{{"text", 3}};
  const std::vector<PolicyWarning> state = {kState};
  ASSERT_TRUE(add_state_policy_warnings(no_text, state, true));
  EXPECT_EQ(no_text, (json{{"text", 3}, {"warnings", {object_of(kState)}}}));
}

TEST(PolicyWarnings, EmptyListsLeaveTheResultUntouched) {
  json result = ok_result();
  // An empty span adds nothing, so no "warnings" key appears at all.
  ASSERT_TRUE(add_domain_policy_warnings(result, {}, true));
  ASSERT_TRUE(add_state_policy_warnings(result, {}, false));
  add_ignored_flag_warnings(result, {});
  EXPECT_EQ(result, ok_result());
}

TEST(IgnoredFlagWarnings, PushedInOrderWithRedactedMessage) {
  json result = ok_result();
  const std::vector<std::string> flags = {"--headed", "--token=abc"};
  add_ignored_flag_warnings(result, flags);
  const std::string tail =
      " is accepted for corvane CLI compatibility but is not applied to the current Firefox "
      "WebExtension session.";
  // Only the message is redacted; the feature keeps the raw flag with its value.
  EXPECT_EQ(result,
            (json{{"text", "ok"},
                  {"warnings",
                   {json{{"code", "IGNORED_GLOBAL_FLAG"}, {"feature", "--headed"},
                         {"message", "--headed" + tail}},
                    json{{"code", "IGNORED_GLOBAL_FLAG"}, {"feature", "--token=abc"},
                         {"message", "--token=[REDACTED]" + tail}}}}}));
}

TEST(WarningsToValues, StateWarningsComeFirst) {
  const std::vector<PolicyWarning> domain = {kDomainA, kDomainB};
  const std::vector<PolicyWarning> state = {kState};
  // State warnings precede the domain warnings, each list keeping its own order.
  auto values = warnings_to_values(state, domain);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<json>{object_of(kState), object_of(kDomainA), object_of(kDomainB)}));
}

TEST(ConfigWarnings, LinesAreRedacted) {
  const std::vector<ConfigWarning> warnings = {
      {"corvane.json", "ignored malformed config: expected a JSON object"},
      {"password=hunter2.json", "ignored malformed config: token=abc at line 1 column 2"},
  };
  // Redaction covers both the message and the file name, where everything after "password=" is
  // replaced, the .json suffix included; each line ends with a newline.
  EXPECT_EQ(config_warnings_text(warnings),
            "warning: ignored malformed config: expected a JSON object (corvane.json)\n"
            "warning: ignored malformed config: token=[REDACTED] at line 1 column 2 "
            "(password=[REDACTED])\n");
}

}  // namespace
}  // namespace vesk
