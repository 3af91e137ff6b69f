/*
 * Tests the policy layer above the file loader: evaluation of command lines, batch sub-commands,
 * flag and variable precedence, status output and contexts stored with confirmations. recorded
 * builds policies through action_policy_from_record so most tests need no files, and evaluated
 * renders an evaluation as the decision word plus its category. The file fixture writes one valid
 * policy, names one missing file, and some tests set the policy variable.
 */
#include "action_policy/action_policy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Builds an enabled policy from a context; an invalid context fails the expectation here.
ActionPolicy recorded(std::string default_word, Words allow, Words deny) {
  auto policy = action_policy_from_record(
      ActionPolicyRequestContext{true, std::move(default_word), std::move(allow), std::move(deny)});
  EXPECT_TRUE(policy.has_value());
  return *policy;
}

// Gives e.g. "deny click", or just "meta" when no category is attached.
std::string evaluated(const ActionPolicy& policy, const Words& words) {
  const ActionEvaluation e = evaluate_action_policy(policy, words);
  std::string out(action_decision_word(e.decision));
  if (e.category) out += std::string(" ") + std::string(action_category_word(*e.category));
  return out;
}

TEST(ActionPolicyTest, EvaluatesLinesUnderPolicies) {
  const ActionPolicy none = *build_action_policy(std::nullopt, std::nullopt);
  // click is in both lists, showing deny winning; eval is only in allow; snapshot is in neither
  // and takes the allow default.
  const ActionPolicy mixed = recorded("allow", {"click", "eval"}, {"click", "upload"});
  // Default deny with empty lists denies every category line, while meta, not-available,
  // unsupported and batch lines still pass.
  const ActionPolicy deny_all = recorded("deny", {}, {});
  const ActionPolicy pages_only = recorded("deny", {"navigate"}, {});
  // Judged under navigate and then eval: with no policy both pass, pages_only denies eval, and
  // deny_all stops at navigate first.
  const Words init_script = {"open", "--init-script", "s.js", "a.test"};
  struct Case {
    const ActionPolicy* policy;
    Words words;
    std::string expected;
  };
  const Case cases[] = {
      {&none, {"eval", "1"}, "allow eval"},     {&none, {"help"}, "meta"},
      {&mixed, {"click", "@e1"}, "deny click"},  // deny wins over allow
      {&mixed, {"eval", "1"}, "allow eval"},    {&mixed, {"upload", "@e1", "f"}, "deny upload"},
      {&mixed, {"snapshot"}, "allow snapshot"}, {&deny_all, {"open", "a.test"}, "deny navigate"},
      {&deny_all, {"status"}, "meta"},          {&deny_all, {"pdf"}, "not_available"},
      {&deny_all, {"bogus"}, "unsupported"},    {&deny_all, {"batch", "click x"}, "allow"},
      // A page load that runs an init script is judged under its own category, then eval.
      {&none, init_script, "allow navigate"},   {&pages_only, {"open", "a.test"}, "allow navigate"},
      {&pages_only, init_script, "deny eval"},  {&deny_all, init_script, "deny navigate"},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluated(*c.policy, c.words), c.expected) << c.words[0];

  // A meta line passes check_action_policy even under deny_all.
  EXPECT_TRUE(check_action_policy(deny_all, Words{"status"}).has_value());
  EXPECT_EQ(check_action_policy(mixed, Words{"click", "@e1"}).error().to_string(),
            "ActionPolicyError: action category `click` is denied by the active action policy");
}

TEST(ActionPolicyTest, BatchIsJudgedSubcommandBySubcommand) {
  const ActionPolicy policy = recorded("allow", {}, {"eval"});
  // No sub-command here is eval, so the whole batch passes; the next batch fails on its eval
  // sub-command, the first one denied in order.
  EXPECT_TRUE(check_action_policy_subcommands(policy, Words{"batch", "open a.test", "click x"}));
  EXPECT_EQ(check_action_policy_subcommands(
                policy, Words{"batch", "--bail", "open a.test", "eval 1", "click x"})
                .error()
                .to_string(),
            "ActionPolicyError: action category `eval` is denied by the active action policy");
  // Every sub-command is split before any is judged.
  EXPECT_EQ(
      check_action_policy_subcommands(policy, Words{"batch", "eval 1", "'"}).error().to_string(),
      "invalid_args: unterminated ' quote in batch subcommand");
  // An empty quoted sub-command is refused during splitting, before any check.
  EXPECT_EQ(check_action_policy_subcommands(policy, Words{"batch", "open a.test", "\"\""})
                .error()
                .to_string(),
            "invalid_args: batch subcommand cannot be empty");
  // A line that isn't a batch is checked as one command.
  EXPECT_EQ(check_action_policy_subcommands(policy, Words{"eval", "1"}).error().to_string(),
            "ActionPolicyError: action category `eval` is denied by the active action policy");
}

// The policy variable is unset while a test runs (the temporary home's environment).
class ActionPolicyFilesTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    good_ = platform::path_to_utf8(dir_ / "good.json");
    // Under default deny only get and click are allowed; status messages list them sorted.
    ASSERT_TRUE(platform::write_file(good_, R"({"default":"deny","allow":["get","click"]})"));
    missing_ = platform::path_to_utf8(dir_ / "missing.json");
  }
  std::string good_;
  std::string missing_;
};

TEST_F(ActionPolicyFilesTest, FlagWinsOverEnvironment) {
  // The missing file given as the variable is ignored because the flag is set; read alone it would
  // fail.
  auto from_flag = build_action_policy(missing_, good_);
  ASSERT_TRUE(from_flag.has_value());
  EXPECT_EQ(from_flag->status.source, "flag");
  EXPECT_EQ(from_flag->status.path, good_);
  EXPECT_EQ(from_flag->status.message,
            "action policy is active from flag: default=deny, allow=[click, get], deny=[]");

  auto from_env = build_action_policy(good_, std::nullopt);
  ASSERT_TRUE(from_env.has_value());
  EXPECT_EQ(from_env->status.source, "env");
  // Through the variable the missing file is an error, and the outer message is the loader's.
  EXPECT_EQ(build_action_policy(missing_, std::nullopt).error().outermost(),
            "invalid_args: action policy file not found: " + missing_);

  const ActionPolicy none = *build_action_policy(std::nullopt, std::nullopt);
  EXPECT_FALSE(none.active());
  EXPECT_FALSE(action_policy_request_context(none).has_value());
  // The value form sorts keys and leaves out path for the inactive policy.
  EXPECT_EQ(
      action_policy_status_to_value(none.status).dump(),
      R"({"allow":[],"default":"allow","deny":[],"enabled":false,"envVar":"CORVANE_ACTION_POLICY","message":"action policy is disabled by default; set CORVANE_ACTION_POLICY=policy.json to enable it","source":"default","valid":true})");

  // The variable is set for the rest of this test; resolve_action_policy reads it only when the
  // flag is absent, so the missing flag file then fails.
  platform::set_env(kActionPolicyEnv, good_);
  EXPECT_EQ(resolve_action_policy({})->status.source, "env");
  PolicyFlags flags;
  flags.action_policy = missing_;
  EXPECT_FALSE(resolve_action_policy(flags).has_value());
}

TEST_F(ActionPolicyFilesTest, StatusesNeverFail) {
  PolicyFlags flags;
  flags.action_policy = missing_;
  const ActionPolicyStatus failed = action_policy_status_from_flags(flags);
  // The JSON dump quotes the path and escapes backslashes, so the expected record is built with
  // the same encoding.
  const std::string shown = nlohmann::json(missing_).dump();  // quoted, backslashes escaped
  const std::string message =
      nlohmann::json("invalid_args: action policy file not found: " + missing_).dump();
  // The record form keeps declared key order and includes path, which a failed load keeps; enabled
  // false with valid false marks the failure.
  EXPECT_EQ(
      action_policy_status_to_record(failed).dump(),
      R"({"enabled":false,"source":"flag","envVar":"CORVANE_ACTION_POLICY","valid":false,"path":)" +
          shown + R"(,"default":"allow","allow":[],"deny":[],"message":)" + message + "}");
  EXPECT_EQ(action_policy_status_line(failed),
            "Action policy: invalid_args: action policy file not found: " + missing_);

  platform::set_env(kActionPolicyEnv, good_);
  const ActionPolicyStatus env = action_policy_status_from_env();
  EXPECT_TRUE(env.enabled);
  EXPECT_EQ(env.source, "env");
  EXPECT_EQ(env.allow, (Words{"click", "get"}));
  // With no flag, the flags form falls back to the variable and matches the env status field for
  // field.
  EXPECT_EQ(action_policy_status_from_flags({}), env);

  // Unsetting the variable brings back the default inactive status.
  platform::set_env(kActionPolicyEnv, std::nullopt);
  EXPECT_EQ(action_policy_status_from_env().source, "default");
}

TEST(ActionPolicyRecordTest, ContextsRoundTrip) {
  const ActionPolicy policy = recorded("deny", {"wait", "get"}, {"eval"});
  EXPECT_EQ(policy.status.path, "<confirmation-record>");
  EXPECT_EQ(policy.status.source, "record");
  const auto context = action_policy_request_context(policy);
  ASSERT_TRUE(context.has_value());
  // Context lists come from the sets, so "wait" and "get" come out sorted.
  EXPECT_EQ(action_policy_request_context_to_record(*context).dump(),
            R"({"enabled":true,"default":"deny","allow":["get","wait"],"deny":["eval"]})");
  EXPECT_EQ(action_policy_request_context_to_value(*context).dump(),
            R"({"allow":["get","wait"],"default":"deny","deny":["eval"],"enabled":true})");

  const auto disabled = action_policy_from_record(std::nullopt);
  EXPECT_FALSE(disabled->active());
  EXPECT_EQ(disabled->status.message,
            "action policy was disabled when this confirmation was recorded");
  EXPECT_FALSE(disabled->status.path.has_value());
  // A disabled context is inactive even with an invalid default.
  EXPECT_FALSE(action_policy_from_record(ActionPolicyRequestContext{false, "x", {}, {}})->active());
  EXPECT_EQ(action_policy_from_record(ActionPolicyRequestContext{true, "Deny", {}, {}})
                .error()
                .to_string(),
            "invalid_args: stored action policy default is invalid: `Deny`");
  EXPECT_EQ(action_policy_from_record(ActionPolicyRequestContext{true, "deny", {}, {"nope"}})
                .error()
                .to_string(),
            "invalid_args: action policy deny contains unknown category `nope`");

  // Array form in field order: enabled, default, allow, deny.
  auto node = json::parse_document(R"([true,"allow",[],["click"]])");
  auto read = read_action_policy_request_context(*node);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (ActionPolicyRequestContext{true, "allow", {}, {"click"}}));
  node = json::parse_document(R"({"enabled":true,"default":"allow","allow":[]})");
  // The missing required deny field is reported at the object's closing brace, column 45.
  EXPECT_EQ(read_action_policy_request_context(*node).error().to_string(),
            "missing field `deny` at line 1 column 45");
}

}  // namespace
}  // namespace vesk
