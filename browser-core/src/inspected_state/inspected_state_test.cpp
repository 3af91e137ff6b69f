/*
 * Tests the inspected-state policy with tables: each case runs one input through
 * decide_state_load_policy, check_state_import or check_state_import_origin and compares a
 * one-line summary or the error text. Tests that touch the environment set the variable with
 * platform::set_env, make the call, then clear it before any expectation runs, so a failed
 * expectation cannot leave the variable set for later tests. The expected messages are literal
 * copies rather than values taken from the code, so any change of wording in the policy messages
 * shows up as a failure.
 */
#include "inspected_state/inspected_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vesk {
namespace {

using Flag = InspectedStateFlag;

// Literal copies of the status messages; a change of wording in the code must be repeated here.
const char kDefault[] =
    "state load does not require inspection receipts by default; set "
    "VESK_BROWSER_REQUIRE_INSPECTED_STATE=1 to require them";
const char kOn[] =
    "state load requires a fresh `state inspect --record` receipt because "
    "VESK_BROWSER_REQUIRE_INSPECTED_STATE is enabled";
const char kOff[] =
    "state load does not require inspection receipts because VESK_BROWSER_REQUIRE_INSPECTED_STATE "
    "is disabled";
const char kRequireFlag[] =
    "`--require-inspected` requires a fresh `state inspect --record` receipt for this state load";
const char kNoRequireFlag[] =
    "`--no-require-inspected` disables the inspected-state receipt requirement for this state load";

// Builds the invalid-value message with raw quoted exactly as given, blanks included.
std::string invalid(std::string_view raw) {
  return "VESK_BROWSER_REQUIRE_INSPECTED_STATE=\"" + std::string(raw) +
         "\" is not a valid policy value; expected one of 1/true/yes/on or 0/false/no/off";
}

TEST(InspectedStateTest, DecidesFromFlagAndVariable) {
  struct Case {
    std::optional<std::string> value;
    Flag flag;
    std::string expected;  // "require source valid warnings | message", or the error
  };
  // Unset, case and blank variants of on and off, invalid values including the empty and all-blank
  // strings, then each flag against valid and invalid values; only "on" with NoRequire yields a
  // warning.
  const Case cases[] = {
      {std::nullopt, Flag::None, std::string("no default valid 0 | ") + kDefault},
      {" YES ", Flag::None, std::string("yes env valid 0 | ") + kOn},
      {"On", Flag::None, std::string("yes env valid 0 | ") + kOn},
      {"1", Flag::None, std::string("yes env valid 0 | ") + kOn},
      {"0", Flag::None, std::string("no env valid 0 | ") + kOff},
      {"False", Flag::None, std::string("no env valid 0 | ") + kOff},
      {" no", Flag::None, std::string("no env valid 0 | ") + kOff},
      {"2", Flag::None, "invalid_args: " + invalid("2")},
      {"enabled", Flag::None, "invalid_args: " + invalid("enabled")},
      {"", Flag::None, "invalid_args: " + invalid("")},
      {"  ", Flag::None, "invalid_args: " + invalid("  ")},
      {" Maybe\t", Flag::None, "invalid_args: " + invalid(" Maybe\t")},
      {"maybe", Flag::Require, std::string("yes flag valid 0 | ") + kRequireFlag},
      {"off", Flag::Require, std::string("yes flag valid 0 | ") + kRequireFlag},
      {"maybe", Flag::NoRequire, std::string("no flag valid 0 | ") + kNoRequireFlag},
      {std::nullopt, Flag::NoRequire, std::string("no flag valid 0 | ") + kNoRequireFlag},
      {"off", Flag::NoRequire, std::string("no flag valid 0 | ") + kNoRequireFlag},
      {"on", Flag::NoRequire, std::string("no flag valid 1 | ") + kNoRequireFlag},
  };
  for (const auto& c : cases) {
    auto policy = decide_state_load_policy(c.value, c.flag);
    std::string got;
    if (policy) {
      const StatePolicyStatus& s = policy->status;
      // require and the status's own field must agree in every successful decision.
      EXPECT_EQ(policy->require, s.require_inspected_state_loads);
      // Every status carries RECEIPT_TTL_MS, which these cases expect to equal 86400000 ms.
      EXPECT_EQ(s.receipt_ttl_ms, 86400000u);
      // Flattens a decision into text such as "yes env valid 0 | message", so one comparison
      // covers require, source, validity, warning count and message together.
      got = std::string(policy->require ? "yes " : "no ") + s.source +
            (s.valid ? " valid " : " invalid ") + std::to_string(policy->warnings.size()) + " | " +
            s.message;
    } else {
      // A failure is compared by its full to_string text, which carries the "invalid_args: "
      // prefix.
      got = policy.error().to_string();
    }
    // The streamed value names the failing case, with <unset> standing for nullopt.
    EXPECT_EQ(got, c.expected) << c.value.value_or("<unset>");
  }
  // at(0) throws instead of reading past an empty vector if the warning is missing.
  const PolicyWarning w = decide_state_load_policy("on", Flag::NoRequire)->warnings.at(0);
  EXPECT_EQ(w.code, "STATE_POLICY_OVERRIDDEN");
  EXPECT_EQ(w.feature, "state load");
  EXPECT_EQ(w.message,
            "`--no-require-inspected` skipped the receipt requirement set by "
            "VESK_BROWSER_REQUIRE_INSPECTED_STATE; this is a cooperative operator override, not a "
            "sandbox boundary.");
}

TEST(InspectedStateTest, StatusShowsAnInvalidValueWithoutFailing) {
  platform::set_env(kRequireInspectedStateEnv, " Bad ");
  // The status from the same " Bad " value must not fail, while resolve_state_load_policy on it
  // must.
  const StatePolicyStatus status = state_policy_status_from_env();
  auto resolved = resolve_state_load_policy(Flag::None);
  // Cleared before any expectation runs, so a failed check cannot leave " Bad " set for later
  // tests.
  platform::set_env(kRequireInspectedStateEnv, std::nullopt);

  EXPECT_FALSE(resolved.has_value());
  EXPECT_FALSE(status.valid);
  EXPECT_EQ(status.source, "env");
  EXPECT_EQ(state_policy_status_line(status), "State policy: " + invalid(" Bad "));
  // ordered_json keeps the order in which status_json sets the keys, from
  // requireInspectedStateLoads to receiptTtlMs.
  EXPECT_EQ(
      serialize_state_policy_status(status).dump(),
      R"({"requireInspectedStateLoads":false,"source":"env","envVar":"VESK_BROWSER_REQUIRE_INSPECTED_STATE","valid":false,"message":"VESK_BROWSER_REQUIRE_INSPECTED_STATE=\" Bad \" is not a valid policy value; expected one of 1/true/yes/on or 0/false/no/off","receiptTtlMs":86400000})");
  // With the variable cleared, the status falls back to the default source, and the plain json
  // variant lists its keys sorted.
  EXPECT_EQ(
      state_policy_status_to_value(state_policy_status_from_env()).dump(),
      std::string(R"({"envVar":"VESK_BROWSER_REQUIRE_INSPECTED_STATE","message":")") + kDefault +
          R"(","receiptTtlMs":86400000,"requireInspectedStateLoads":false,"source":"default","valid":true})");
}

TEST(InspectedStateTest, ALineThatImportsStateCarriesNoReceipt) {
  using Words = std::vector<std::string>;
  // The word after "import" plays no part in check_state_import: only the sub-command and the
  // variable decide.
  const Words import = {"state", "import", "{}"};
  const std::string no_receipt(kInlineImportWithoutReceipt);
  // "1" and " On" refuse the import, unset and "off" pass, and "2" fails with the variable's own
  // error; load, export and "import" before "state" pass even with the variable on or invalid,
  // since the variable is read only for an importing line.
  const struct {
    Words line;
    std::optional<std::string> value;
    std::string expected;  // the error, or "" when the line passes
  } cases[] = {
      {import, "1", no_receipt},
      {import, " On", no_receipt},
      {import, std::nullopt, ""},
      {import, "off", ""},
      {import, "2", "invalid_args: " + invalid("2")},
      // A load checks its own file's receipt; nothing else imports state.
      {{"state", "load", "s.json"}, "1", ""},
      {{"state", "export"}, "1", ""},
      {{"state", "import"}, "1", no_receipt},
      {{"import", "state"}, "2", ""},
  };
  for (const auto& c : cases) {
    // Set and cleared around the one call, so each case sees only its own value.
    platform::set_env(kRequireInspectedStateEnv, c.value);
    auto checked = check_state_import(c.line);
    platform::set_env(kRequireInspectedStateEnv, std::nullopt);
    EXPECT_EQ(checked ? "" : checked.error().to_string(), c.expected)
        << ::testing::PrintToString(c.line) << " " << c.value.value_or("<unset>");
  }
}

// The origin of the state a line imports is judged as a state file's, with the same refusal.
TEST(InspectedStateTest, ALineThatImportsStateIsJudgedByItsOrigin) {
  using Words = std::vector<std::string>;
  // Builds a minimal state file around url and origin; the other fields are fixed, so only the
  // source decides each result.
  const auto state = [](const std::string& url, const std::string& origin) {
    return R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":1,)"
           R"("source":{"url":")" + url + R"(","origin":")" + origin + R"("},"cookies":[]})";
  };
  const std::string evil = state("https://evil.test/", "https://evil.test");
  const std::string inside = state("https://www.example.com/a", "https://www.example.com");
  PolicyFlags flags;
  flags.allowed_domains = "example.com,*.example.com";
  const DomainPolicy allowlist = *build_domain_policy(std::nullopt, flags);
  // Built without flags, this policy is inactive, so check_state_import_origin passes any import
  // under it.
  const DomainPolicy none = *build_domain_policy(std::nullopt, PolicyFlags{});
  const std::string outside =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com, "
      "*.example.com)";
  // A disallowed file fails alone or after an allowed one; http with a port is still judged by
  // host; an origin claiming example.com on an evil.test URL is refused by validation first; "{}"
  // fails to parse; a line not starting with "state import" passes.
  const struct {
    Words line;
    const DomainPolicy& policy;
    std::string expected;  // the error's first line, or "" when the line passes
  } cases[] = {
      {{"state", "import", evil}, allowlist, outside},
      {{"state", "import", inside, evil}, allowlist, outside},
      {{"state", "import", state("http://evil.test:81/", "http://evil.test:81")}, allowlist,
       outside},
      // The origin that the file's reader checks against its URL cannot hide the host.
      {{"state", "import", state("https://evil.test/", "https://example.com")}, allowlist,
       "invalid_args: state file source.origin must match source.url"},
      {{"state", "import", "{}"}, allowlist,
       "invalid_args: failed to parse state import JSON: missing field `schemaVersion` at line 1 "
       "column 2"},
      {{"state", "import", inside}, allowlist, ""},
      {{"state", "import"}, allowlist, ""},
      {{"state", "import", evil}, none, ""},
      {{"state", "import", "{}"}, none, ""},
      {{"state", "load", "evil.json"}, allowlist, ""},
      {{"open", "state", "import", evil}, allowlist, ""},
  };
  for (const auto& c : cases) {
    auto checked = check_state_import_origin(c.policy, c.line);
    const std::string error = checked ? "" : checked.error().to_string();
    // Only the first line of each error is compared, so text after the first line break is not
    // checked.
    EXPECT_EQ(error.substr(0, error.find('\n')), c.expected) << ::testing::PrintToString(c.line);
  }
}

}  // namespace
}  // namespace vesk
