/*
 * Tests the confirmation policy through its public functions. A table of variable and flag
 * settings is traced to a one-line status summary or to the error text. Further tests cover
 * category matching, the invalid statuses the status functions return, and the two JSON key
 * orders. The last two cover making, copying and reading request contexts.
 */
#include "confirmation_policy/confirmation_policy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace vesk {
namespace {

// Builds flags with only the two confirmation fields set; the interactive switch stays off unless
// asked.
PolicyFlags flags_of(std::optional<std::string> actions, bool interactive = false) {
  PolicyFlags flags;
  flags.confirm_actions = std::move(actions);
  flags.confirm_interactive = interactive;
  return flags;
}

// Squeezes a status into one comparable line: on or off, the source, valid or invalid, the
// categories joined by commas, prompt or record for the interactive setting, then the message.
std::string summary(const ConfirmationPolicyStatus& s) {
  std::string categories;
  for (const auto& c : s.categories) categories += (categories.empty() ? "" : ",") + c;
  return std::string(s.enabled ? "on" : "off") + " " + s.source + " " +
         (s.valid ? "valid" : "invalid") + " [" + categories + "] " +
         (s.interactive ? "prompt" : "record") + " | " + s.message;
}

const char kDisabledText[] =
    "action confirmation is disabled by default; set CORVANE_CONFIRM_ACTIONS=eval,download to "
    "enable it";
// The error for an empty piece, which empty text, blank text, a trailing comma and ",," all
// produce.
const char kEmpty[] = "invalid_args: CORVANE_CONFIRM_ACTIONS contains an empty action category";

TEST(ConfirmationPolicyTest, BuildsFromFlagsAndEnvironment) {
  struct Case {
    std::optional<std::string> actions_env;
    std::optional<std::string> interactive_env;
    PolicyFlags flags;
    std::string expected;  // status summary, or the error
  };
  // The status with nothing set: disabled, default source, valid, no categories, no prompts.
  const std::string disabled = std::string("off default valid [] record | ") + kDisabledText;
  // Each case is traced through the build. For example, " Eval, DOWNLOAD ,eval" trims and lowers
  // to eval, download and eval, which the set reduces to download then eval. " YES " and "On" read
  // as on, while "" and " off" read as off. " CLICKS " is reported as "clicks".
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}, disabled},
      {std::nullopt, "1", {}, std::string("off default valid [] prompt | ") + kDisabledText},
      {" Eval, DOWNLOAD ,eval",
       std::nullopt,
       {},
       "on env valid [download,eval] record | confirmation is required for action categories "
       "[download, eval]"},
      // The flag's list wins and the variable's list is not read.
      {"not a category", std::nullopt, flags_of("click", true),
       "on flag valid [click] prompt | confirmation is required for action categories [click] with "
       "interactive prompts enabled"},
      {std::nullopt, " YES ", flags_of("wait"),
       "on flag valid [wait] prompt | confirmation is required for action categories [wait] with "
       "interactive prompts enabled"},
      {"get",
       "On",
       {},
       "on env valid [get] prompt | confirmation is required for action categories [get] with "
       "interactive prompts enabled"},
      {"get",
       "",
       {},
       "on env valid [get] record | confirmation is required for action categories [get]"},
      {"get",
       " off",
       {},
       "on env valid [get] record | confirmation is required for action categories [get]"},
      {"", std::nullopt, {}, kEmpty},
      {" \t", std::nullopt, {}, kEmpty},
      {std::nullopt, std::nullopt, flags_of("eval,"), kEmpty},
      {std::nullopt, std::nullopt, flags_of("eval,,get"), kEmpty},
      {"eval;get",
       std::nullopt,
       {},
       "invalid_args: unknown confirmation action category `eval;get`"},
      {" CLICKS ", std::nullopt, {}, "invalid_args: unknown confirmation action category `clicks`"},
      // The variable is checked even when the flag asks for prompts.
      {std::nullopt, " Maybe ", flags_of(std::nullopt, true),
       "invalid_args: CORVANE_CONFIRM_INTERACTIVE=maybe is not valid; expected one of "
       "1/true/yes/on or 0/false/no/off"},
      // With both settings bad the category error wins.
      {"bogus", "maybe", {}, "invalid_args: unknown confirmation action category `bogus`"},
  };
  // Each case yields the summary on success and the error's text on failure, so one expected
  // string covers both outcomes.
  for (const auto& c : cases) {
    auto policy = build_confirmation_policy(c.actions_env, c.interactive_env, c.flags);
    const std::string got = policy ? summary(policy->status) : policy.error().to_string();
    EXPECT_EQ(got, c.expected) << c.actions_env.value_or("<unset>") << " / "
                               << c.interactive_env.value_or("<unset>");
    // The policy's own fields must agree with its status on whether it is enabled and whether it
    // prompts.
    if (policy) {
      EXPECT_EQ(policy->enabled(), policy->status.enabled);
      EXPECT_EQ(policy->interactive, policy->status.interactive);
    }
  }
}

TEST(ConfirmationPolicyTest, RequiresConfirmationOnlyForListedWords) {
  // Prompts alone enable nothing, so no category on the whole category list needs confirmation.
  const ConfirmationPolicy off = *build_confirmation_policy(std::nullopt, "1", {});
  const ConfirmationPolicy on = *build_confirmation_policy("eval,download", std::nullopt, {});
  for (ActionCategory c : kAllActionCategories) {
    EXPECT_FALSE(requires_confirmation(off, action_category_word(c)));
  }
  EXPECT_TRUE(requires_confirmation(on, "eval"));
  // The match is exact: stored words are lowered, but the argument is not.
  EXPECT_FALSE(requires_confirmation(on, "Eval"));
  EXPECT_FALSE(requires_confirmation(on, "click"));
}

TEST(ConfirmationPolicyTest, StatusesTurnBadSettingsIntoInvalidStatus) {
  // The status functions read the live environment, so the variables are set first; the
  // interactive variable is given no value, so it cannot decide any result.
  platform::set_env(kConfirmActionsEnv, "bogus");
  platform::set_env(kConfirmInteractiveEnv, std::nullopt);
  const ConfirmationPolicyStatus with_flags = confirmation_policy_status_from_flags({});
  const ConfirmationPolicyStatus env_only = confirmation_policy_status_from_env();
  const ConfirmationPolicyStatus flag_wins =
      confirmation_policy_status_from_flags(flags_of("eval"));
  // Every call runs before the actions variable is set back to no value, so no later test sees
  // "bogus".
  auto resolved = resolve_confirmation_policy({});
  platform::set_env(kConfirmActionsEnv, std::nullopt);

  EXPECT_EQ(summary(with_flags),
            "off flag/env invalid [] record | invalid_args: unknown confirmation action category "
            "`bogus`");
  EXPECT_EQ(
      summary(env_only),
      "off env invalid [] record | invalid_args: unknown confirmation action category `bogus`");
  // With the flag's list the bad variable is never parsed, so the status comes from the flag.
  EXPECT_EQ(flag_wins.source, "flag");
  // The same bad variable makes the policy itself fail, where the status functions returned
  // invalid statuses instead.
  EXPECT_FALSE(resolved.has_value());

  // An interactive value with no category list still gives a disabled, valid status that records
  // prompts.
  EXPECT_EQ(summary(confirmation_policy_status_from_env_values(std::nullopt, "yes")),
            std::string("off default valid [] prompt | ") + kDisabledText);
  // "2" is no on/off word, so the value is refused even though no categories are set.
  EXPECT_EQ(summary(confirmation_policy_status_from_env_values(std::nullopt, "2")),
            "off env invalid [] record | invalid_args: CORVANE_CONFIRM_INTERACTIVE=2 is not valid; "
            "expected one of 1/true/yes/on or 0/false/no/off");

  const ConfirmationPolicyStatus status =
      enabled_confirmation_status("env", ActionCategorySet{"eval"}, false);
  EXPECT_EQ(confirmation_policy_status_line(status),
            "Confirmation policy: confirmation is required for action categories [eval]");
  // The record keeps keys in assignment order, while the value form below sorts them; both hold
  // the same contents.
  EXPECT_EQ(
      confirmation_policy_status_to_record(status).dump(),
      R"({"enabled":true,"source":"env","envVar":"CORVANE_CONFIRM_ACTIONS","interactiveEnvVar":"CORVANE_CONFIRM_INTERACTIVE","valid":true,"categories":["eval"],"interactive":false,"ttlMs":60000,"message":"confirmation is required for action categories [eval]"})");
  EXPECT_EQ(
      confirmation_policy_status_to_value(status).dump(),
      R"({"categories":["eval"],"enabled":true,"envVar":"CORVANE_CONFIRM_ACTIONS","interactive":false,"interactiveEnvVar":"CORVANE_CONFIRM_INTERACTIVE","message":"confirmation is required for action categories [eval]","source":"env","ttlMs":60000,"valid":true})");
}

TEST(ConfirmationPolicyTest, RequestContexts) {
  const ConfirmationPolicy policy = *build_confirmation_policy("eval, DOWNLOAD", std::nullopt, {});
  const ConfirmationPolicy off = *build_confirmation_policy(std::nullopt, std::nullopt, {});
  // A disabled policy gives no context, approved or not.
  EXPECT_FALSE(confirmation_request_context(off).has_value());
  EXPECT_FALSE(confirmation_request_context_approved(off, "interactive").has_value());

  // Without an approved id the record has only two keys, and the categories are already lowered
  // and sorted.
  EXPECT_EQ(
      confirmation_policy_request_context_to_record(*confirmation_request_context(policy)).dump(),
      R"({"enabled":true,"categories":["download","eval"]})");
  EXPECT_EQ(
      confirmation_policy_request_context_to_value(
          *confirmation_request_context_approved(policy, "interactive"))
          .dump(),
      R"({"approvedConfirmationId":"interactive","categories":["download","eval"],"enabled":true})");

  // A replay carries the record's id, whatever id the stored context held.
  const ConfirmationPolicyRequestContext stored{false, {"Odd"}, "c_00000000"};
  // The copy keeps the stored enabled flag and categories, even "Odd", and swaps in the record's
  // id.
  EXPECT_EQ(confirmation_request_context_from_record(stored, "c_1234abcd"),
            (ConfirmationPolicyRequestContext{false, {"Odd"}, "c_1234abcd"}));
  EXPECT_FALSE(confirmation_request_context_from_record(std::nullopt, "c_1234abcd").has_value());
}

TEST(ConfirmationPolicyTest, ReadsRequestContexts) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // The reader tolerates an unknown key even when it repeats, but refuses a repeated known one. It
  // takes null as no approved id and accepts the three-element array form. Missing fields, short
  // arrays and wrong types are reported with line and column.
  const Case cases[] = {
      {R"({"categories":["eval"],"enabled":true,"x":1,"x":2})", "true eval -"},
      {R"({"enabled":false,"categories":[],"approvedConfirmationId":null})", "false -"},
      {R"({"enabled":true,"categories":["a"],"approvedConfirmationId":"c_1"})", "true a c_1"},
      {R"([true,["eval"],null])", "true eval -"},
      {R"([true,["eval"]])",
       "invalid length 2, expected struct ConfirmationPolicyRequestContext with 3 elements at line "
       "1 column 15"},
      {R"({"categories":[]})", "missing field `enabled` at line 1 column 17"},
      {R"({"enabled":true})", "missing field `categories` at line 1 column 16"},
      {R"({"enabled":true,"categories":[],"categories":[]})",
       "duplicate field `categories` at line 1 column 44"},
      {R"("x")",
       "invalid type: string \"x\", expected struct ConfirmationPolicyRequestContext at line 1 "
       "column 3"},
  };
  // Each reading is rendered as enabled, the categories and the approved id, or "-" for none; a
  // failed reading gives the error text.
  for (const auto& c : cases) {
    auto node = json::parse_document(c.text);
    ASSERT_TRUE(node.has_value()) << c.text;
    auto context = read_confirmation_policy_request_context(*node);
    std::string got;
    if (context) {
      got = context->enabled ? "true" : "false";
      for (const auto& w : context->categories) got += " " + w;
      got += " " + context->approved_confirmation_id.value_or("-");
    } else {
      got = context.error().to_string();
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vesk
