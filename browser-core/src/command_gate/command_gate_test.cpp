/*
 * Tests check_command end to end inside a temporary home, where policy files are written under
 * root() and the gate saves pending confirmations under data(). The tests cover where the
 * command's own hooks run among the steps, which warnings a refusal carries, and what a
 * confirmation stop prints and records. They also cover how each line of a browser command or
 * batch is judged as the plain line it carries. Results are compared as text through ended_with,
 * so a printed stop reads "exit N" and an unprinted failure reads as its error.
 */
#include "command_gate/command_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "confirmations/confirmation_gate.h"
#include "confirmations/pending_confirmation.h"
#include "inspected_state/inspected_state.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "support/batch_refusals.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A policy file with a "confirm" key is refused when the action policy is resolved.
const std::string kBadPolicyFile =
    "invalid_args: policy-file `confirm` is not supported; confirmation will be implemented "
    "through `--confirm-actions`";
const std::string kDenied =
    "ActionPolicyError: action category `navigate` is denied by the active action policy";
const std::string kBadConfirm = "invalid_args: unknown confirmation action category `bogus`";
// The allowlist used by most cases is example.com alone, so evil.test is outside it.
const std::string kOutside =
    "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";

// How a step ended the command: "" when it went on, "exit N" after printing, else the unprinted
// error's text.
std::string ended_with(const Step<CheckedCommand>& step) {
  if (step) return "";
  // An exit code means the step already printed its report.
  if (step.error()) return "exit " + std::to_string(*step.error());
  return step.error().error().to_string();
}

class CommandGateTest : public testing::TempHome {
 protected:
  // Writes a policy or script file under the temporary root and returns its UTF-8 path, ready to
  // put in PolicyFlags.
  std::string policy_file(const std::string& name, const std::string& text) const {
    EXPECT_TRUE(platform::write_file(root() / name, text));
    return platform::path_to_utf8(root() / name);
  }
  // Each saved pending confirmation is one entry of the confirmations folder; a missing folder
  // means none.
  std::vector<fs::path> records() const {
    std::vector<fs::path> out;
    if (!fs::exists(data() / "confirmations")) return out;
    for (const auto& entry : fs::directory_iterator(data() / "confirmations")) {
      out.push_back(entry.path());
    }
    return out;
  }

  // A navigation used as the judged words; a deny-all policy refuses it under the navigate
  // category.
  const Words open_words = {"open", "https://a.test/"};
};

TEST_F(CommandGateTest, OwnChecksAndTheUrlComeWhereTheCommandPutsThem) {
  const std::string deny = policy_file("deny.json", R"({"default": "deny"})");
  const std::string bad = policy_file("bad.json", R"({"confirm": true})");
  // events lists the hooks in the order they were called, so a case shows both where its own
  // checks ran and whether the failure came before them.
  const struct {
    OwnChecksAt at;
    PolicyFlags flags;
    bool own_fails;
    std::string url;
    Words events;
    std::string ended;
  } cases[] = {
      {OwnChecksAt::after_allowlist, {.action_policy = bad}, false, "", {"own", "url"},
       kBadPolicyFile},
      {OwnChecksAt::after_allowlist, {.allowed_domains = "example.com", .action_policy = bad},
       false, "https://evil.test/", {"own", "url"}, kOutside},
      {OwnChecksAt::after_allowlist, {.allowed_domains = "example.com"}, true,
       "https://evil.test/", {"own"}, "own check failed"},
      {OwnChecksAt::before_action_check, {.action_policy = bad}, false, "", {}, kBadPolicyFile},
      {OwnChecksAt::before_action_check, {.action_policy = deny}, false, "", {"own", "url"},
       kDenied},
      {OwnChecksAt::after_action_check, {.action_policy = deny}, false, "", {}, kDenied},
      {OwnChecksAt::after_action_check, {.confirm_actions = "bogus"}, false, "", {"own", "url"},
       kBadConfirm},
      {OwnChecksAt::after_action_check, {}, false, "https://evil.test/", {"own", "url"}, ""},
  };
  // Traced cases. With the own checks after the allowlist, a refused evil.test URL ends the
  // command before the unreadable action-policy file is read. A failing own check ends it before
  // the URL is asked for. After the action check, a denial ends it before either hook runs. With
  // no policies at all, evil.test passes.
  for (const auto& c : cases) {
    Words events;
    auto step = check_command(
        {.words = open_words,
         .own_checks_at = c.at,
         .own_checks = [&](const DomainPolicy&) -> Step<void> {
           events.push_back("own");
           // end_command with a bare Error is an unprinted failure, so ended_with yields its text.
           if (c.own_fails) return end_command(Error("own check failed"));
           return {};
         },
         .navigation_url = [&]() -> std::optional<std::string> {
           events.push_back("url");
           // An empty URL stands for a command that names none, so the allowlist has nothing to
           // judge.
           if (c.url.empty()) return std::nullopt;
           return c.url;
         }},
        c.flags);
    EXPECT_EQ(events, c.events) << c.ended;
    EXPECT_EQ(ended_with(step), c.ended);
  }
}

TEST_F(CommandGateTest, TheDenialCarriesAStateLoadsWarningsAlone) {
  // The environment's allowlist, overridden by the no_allowed_domains flag, gives the allowlist a
  // DOMAIN_POLICY_OVERRIDDEN warning to carry.
  platform::set_env(kAllowedDomainsEnv, "a.test");
  const PolicyFlags flags{.no_allowed_domains = true,
                          .action_policy = policy_file("deny.json", R"({"default": "deny"})")};
  const std::vector<PolicyWarning> state = {{"STATE_POLICY_OVERRIDDEN", "state load", "skipped"}};
  // Without state warnings the denial carries no warnings at all; with them it carries the state
  // load's warning first, then the allowlist's.
  EXPECT_EQ(ended_with(check_command({.words = open_words}, flags)), kDenied);
  EXPECT_EQ(ended_with(check_command({.words = open_words, .state_warnings = state}, flags)),
            kDenied + "\nWarning [STATE_POLICY_OVERRIDDEN]: skipped\nWarning "
                      "[DOMAIN_POLICY_OVERRIDDEN]: " +
                domain_policy_overridden_warning().message);
}

TEST_F(CommandGateTest, AStopIsPrintedWithTheWordsItRecords) {
  const Words launch = {"launch", "--url", "https://a.test/"};
  const Words recorded = {"launch", "--profile", "Work", "--url", "https://a.test/"};
  const Words ignored = {"--headed"};
  const OutputMode mode{true, ignored};
  ::testing::internal::CaptureStdout();
  // The launch is judged by its short words but recorded with its profile, and the confirmation
  // policy on navigate stops it.
  auto step = check_command({.words = launch, .recorded_words = recorded, .mode = mode},
                            PolicyFlags{.confirm_actions = "navigate"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  // 75 is the confirmation-required exit code.
  EXPECT_EQ(ended_with(step), "exit 75");
  ASSERT_EQ(records().size(), 1u);
  const std::string id = records()[0].stem().string();
  auto record = load_pending_confirmation(data() / "confirmations", id, now_ms());
  ASSERT_TRUE(record) << record.error().to_string();
  // The record keeps the recorded words, not the judged ones.
  EXPECT_EQ(record->args, recorded);
  // The printed stop matches the output built from the saved record in the same mode, ignored flag
  // included.
  EXPECT_EQ(out, *confirmation_required_output(*record, mode));
}

TEST_F(CommandGateTest, AFailedGateIsReportedUnlessTheCommandLeavesItToTheEntry) {
  // A file where the confirmations folder belongs: the record cannot be saved.
  ASSERT_TRUE(platform::create_dirs(data()));
  // Saving the record then fails, which the gate treats as its failure.
  ASSERT_TRUE(platform::write_file(data() / "confirmations", ""));
  // The navigate confirmation makes the gate try to save a record for open_words.
  const PolicyFlags flags{.confirm_actions = "navigate"};
  for (const bool unreported : {false, true}) {
    ::testing::internal::CaptureStdout();
    auto step = check_command(
        {.words = open_words, .mode = OutputMode{true}, .unreported_gate_errors = unreported},
        flags);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(step);
    // Left to the entry, nothing is printed and the failure is an unprinted error; otherwise the
    // JSON failure envelope is printed and the step holds its exit code.
    if (unreported) {
      EXPECT_EQ(out, "");
      EXPECT_FALSE(step.error());
    } else {
      EXPECT_NE(out.find("\"success\": false"), std::string::npos) << out;
      EXPECT_TRUE(step.error());
    }
  }
}

TEST_F(CommandGateTest, WhatIsResolvedAndWhatIsJudged) {
  // A list that cannot be resolved: a command checked before keeps its own allowlist.
  platform::set_env(kAllowedDomainsEnv, ",");
  // The "," value holds an empty pattern, so resolving the allowlist from the environment fails.
  EXPECT_EQ(ended_with(check_command({.words = open_words}, PolicyFlags{})),
            "invalid_args: CORVANE_ALLOWED_DOMAINS contains an empty domain pattern");
  CheckedCommand before;
  // A checked command whose allowlist was built from a flag, not from the environment.
  before.domain_policy = *build_domain_policy(std::nullopt, {.allowed_domains = "example.com"});
  // Under the checked command's policies the bad environment is not read again; its example.com
  // allowlist is kept and later refuses evil.test.
  auto again = check_command({.words = open_words}, before);
  ASSERT_TRUE(again);
  // The status is unchanged, so nothing was resolved again.
  EXPECT_EQ(again->domain_policy.status, before.domain_policy.status);
  EXPECT_EQ(ended_with(check_command(
                {.words = open_words, .navigation_url = [] { return "https://evil.test/"; }},
                before)),
            kOutside);
  // Clearing the variable keeps the next steps from inheriting the unreadable list.
  platform::set_env(kAllowedDomainsEnv, std::nullopt);

  // Without words nothing is judged or recorded, whatever the policies say.
  const PolicyFlags strict{.action_policy = policy_file("deny.json", R"({"default": "deny"})"),
                           .confirm_actions = "navigate"};
  // Empty words skip the action check and the gate, so a deny-all policy and a navigate
  // confirmation let it pass with no record.
  auto unjudged = check_command({.words = {}}, strict);
  ASSERT_TRUE(unjudged) << ended_with(unjudged);
  EXPECT_FALSE(unjudged->approved_at_prompt);
  EXPECT_TRUE(records().empty());
}

// A line wrapped in a batch or decorated with options is judged as the plain line it carries:
// refused with that line's text, or held for confirmation under its category. Either way the
// gate ends the command, so no request is built or sent. The lines that end "" pass.
TEST_F(CommandGateTest, WrappedAndDecoratedLinesAreJudgedAsThePlainOnes) {
  // These build the exact refusal and stop texts the cases expect, for a category or a word.
  const auto denied = [](const std::string& category) {
    return "ActionPolicyError: action category `" + category +
           "` is denied by the active action policy";
  };
  const auto held = [](const std::string& category) {
    return "ConfirmationRequired: action category `" + category + "` requires approval";
  };
  // The cases hold references to these flags, which live until the loop is done.
  const PolicyFlags none{};
  const PolicyFlags deny_eval{.action_policy = policy_file("eval.json", R"({"deny": ["eval"]})")};
  const PolicyFlags deny_state{.action_policy = policy_file("state.json", R"({"deny":["state"]})")};
  const PolicyFlags confirm_eval{.confirm_actions = "eval"};
  const PolicyFlags confirm_state{.confirm_actions = "state"};
  const PolicyFlags allowlist{.allowed_domains = "example.com"};
  const PolicyFlags deny_all{.action_policy = policy_file("all.json", R"({"default": "deny"})")};
  const PolicyFlags deny_click{.action_policy = policy_file("click.json", R"({"deny":["click"]})")};
  // The refused line is quoted with everything after its first word redacted.
  const auto unsupported = [](const std::string& word) {
    return "invalid_args: unsupported command `" + word + "` in batch subcommand `" + word +
           " [REDACTED]`";
  };
  // A line break outside quotes could be read as two lines by another reader, so it is refused
  // whatever the policies.
  const std::string line_break =
      "invalid_args: batch subcommand `get [REDACTED]` holds a line break or another control "
      "character";
  // The separator refusal comes from the support helper, given the redacted line and the separator
  // character.
  const auto separator = [](const std::string& c) {
    return testing::batch_separator_refusal("get [REDACTED]", c);
  };
  // With no policy a nested batch passes; under deny_eval or a confirmation it is refused with
  // this text.
  const std::string& nested = testing::kNestedBatchRefusal;
  // A held page load keeps its init script, which must be there to be held.
  const std::string script = policy_file("x.js", "1;");
  // A state import line whose inline JSON names host as its source URL and origin, so the
  // allowlist judges the import by that origin.
  const auto imported = [](const std::string& host) {
    return "state import '{\"schemaVersion\":1,\"tool\":\"vesk-browser\",\"kind\":"
           "\"active-origin-state\",\"createdAt\":1,\"source\":{\"url\":\"https://" +
           host + "/\",\"origin\":\"https://" + host + "\"}}'";
  };
  // Traced cases. "get title; eval 1" passes with no policy, yet under deny_eval the read-alike
  // check, which runs only while a policy is active, refuses it at the ";". With
  // VESK_BROWSER_REQUIRE_INSPECTED_STATE set, "state import {}" under deny_state is refused for
  // its category first, because the words are judged before the state imports. With no policy, a
  // batch of "get title" and "state import {}" gets the receipt refusal. That variable alone makes
  // a policy count as active, so "get title; state import {}" is refused at the separator.
  const struct {
    Words words;
    const PolicyFlags& flags;
    std::string ended;
    std::optional<std::string> require_inspected{};  // VESK_BROWSER_REQUIRE_INSPECTED_STATE
  } cases[] = {
      {{"eval", "1"}, deny_eval, denied("eval")},
      {{"open", "--init-script", "x.js", "https://a.test/"}, deny_eval, denied("eval")},
      {{"batch", "get title", "goto --init-script x.js https://a.test/"}, deny_eval,
       denied("eval")},
      {{"eval", "1"}, confirm_eval, held("eval")},
      {{"navigate", "https://a.test/", "--init-script", script}, confirm_eval, held("eval")},
      {{"batch", "open --init-script x.js https://a.test/"}, confirm_eval, held("eval")},
      // A batch inside a batch, at any depth, is judged as its lines.
      {{"batch", "batch 'eval 1'"}, deny_eval, denied("eval")},
      {{"batch", "--bail", "batch --bail 'eval 1'"}, deny_eval, denied("eval")},
      {{"batch", "get title", R"(batch "batch 'eval 1'")"}, deny_eval, denied("eval")},
      {{"batch", "batch \"eval 1\""}, deny_eval, denied("eval")},  // from [["batch","eval 1"]]
      {{"batch", "batch 'click #buy' 'upload #f /etc/passwd'"}, deny_all, denied("click")},
      // While a policy is active a batch inside a batch is refused even when its lines pass.
      {{"batch", "batch 'eval 1'"}, confirm_eval, nested},
      {{"batch", "batch 'get title'", "open https://a.test/"}, deny_eval, nested},
      {{"batch", "batch 'get title'", "open https://a.test/"}, none, ""},
      // Our splitter and a shell's place the line boundaries differently in it.
      {{"batch", R"x(batch 'get \'x "eval fetch(1)" 'y\'z)x"}, deny_eval, nested},
      // So is a line that a shell-like reader splits into more lines.
      {{"batch", "get title; eval 1"}, deny_eval, separator(";")},
      {{"batch", "get title && eval 1"}, deny_eval, separator("&")},
      {{"batch", "get title | eval 1"}, confirm_eval, separator("|")},
      {{"batch", "get title; open https://evil.test/"}, allowlist, separator(";")},
      {{"batch", "get title; state import {}"}, none, separator(";"), "1"},
      {{"batch", "get title; eval 1"}, none, ""},
      {{"batch", "eval 'a; b && c'"}, deny_state, ""},
      // A line that another reader could take for another one, whatever the policies.
      {{"batch", "Eval 1"}, deny_eval, unsupported("Eval")},
      {{"batch", "--json eval 1"}, deny_eval, unsupported("--json")},
      {{"batch", "-- eval 1"}, deny_eval, unsupported("--")},
      {{"batch", "\uFEFFeval 1"}, deny_eval, unsupported("\uFEFFeval")},
      {{"batch", "eval\u200B 1"}, deny_eval, unsupported("eval\u200B")},
      {{"batch", "get title\neval 1"}, deny_eval, line_break},
      {{"batch", "get title\neval 1"}, none, line_break},
      {{"batch", "get title\r\neval 1"}, deny_eval, line_break},
      // Inside a quoted word they are part of a value.
      {{"batch", "fill #bio \"line one\nline two\"", "type #t 'a\tb'"}, deny_eval, ""},
      {{"batch", "eval 'const a = 1;\nreturn a + 1;'"}, deny_state, ""},
      // Lines that run JavaScript, or act, however their options stand.
      {{"wait", "--fn", "fetch('https://evil.test/')"}, deny_eval, denied("eval")},
      {{"batch", "wait --fn 'fetch(1)'"}, deny_eval, denied("eval")},
      {{"batch", "wait --fn=1"}, confirm_eval, held("eval")},
      {{"open", "--init-script=x.js", "https://a.test/"}, deny_eval, denied("eval")},
      {{"open", "--init-script=" + script, "https://a.test/"}, confirm_eval, held("eval")},
      {{"find", "text", "--exact", "Buy", "click"}, deny_click, denied("click")},
      {{"batch", "find role --name Buy button click"}, deny_click, denied("click")},
      {{"find", "text", "Buy", "--exact", "text"}, deny_click, ""},

      {{"state", "load", "s.json"}, deny_state, denied("state")},
      {{"batch", "state import {}"}, deny_state, denied("state")},
      {{"batch", "get title", "state export"}, deny_state, denied("state")},
      {{"state", "load", "s.json"}, confirm_state, held("state")},
      {{"batch", R"(state import '{"cookies":[]}')"}, confirm_state, held("state")},
      // The refusal that a load without a receipt gets; its state denial comes first.
      {{"batch", "get title", "state import {}"}, none, std::string(kInlineImportWithoutReceipt),
       "1"},
      {{"batch", "state import {}"}, deny_state, denied("state"), "1"},
      {{"batch", "batch 'state import {}'"}, deny_state, denied("state")},
      {{"batch", "get title", "batch 'state import {}'"}, none,
       std::string(kInlineImportWithoutReceipt), "1"},
      {{"batch", "STATE import {}"}, deny_state, unsupported("STATE")},
      {{"batch", "\uFEFFstate import {}"}, deny_state, unsupported("\uFEFFstate")},
      {{"batch", "state --x import {}"}, none, std::string(kInlineImportWithoutReceipt), "1"},
      {{"batch", "get title", "state --x import {}"}, deny_state, denied("state")},
      {{"batch", "state import {}", "launch --url https://a.test/", "pdf x"}, none, ""},

      {{"open", "https://evil.test/"}, allowlist, kOutside},
      {{"batch", "open https://example.com/", "tab new https://evil.test/"}, allowlist, kOutside},
      {{"batch", "--bail", "window new https://evil.test/", "open https://b.test/"}, allowlist,
       kOutside},
      {{"auth", "save", "x", "--url", "https://evil.test/", "--username", "u", "--password", "p"},
       allowlist, kOutside},
      {{"batch", "auth save x --url=https://evil.test/ --username u --password p"}, allowlist,
       kOutside},
      {{"batch", "batch 'open https://evil.test/'"}, allowlist, kOutside},
      {{"batch", "open https://example.com/", "batch 'tab new https://evil.test/'"}, allowlist,
       kOutside},
      {{"batch", R"(batch "auth save x --url https://evil.test/ --username u --password p")"},
       allowlist, kOutside},
      {{"batch", "launch --url https://evil.test/"}, allowlist, kOutside},
      // An option's value where the URL belongs, and the readings of `tab new`.
      {{"open", "--label", "https://evil.test/"}, allowlist, kOutside},
      {{"open", "--headers", "https://evil.test/"}, allowlist, kOutside},
      {{"batch", "goto --label https://evil.test/"}, allowlist, kOutside},
      {{"tab", "new", "--headers", "https://example.com/", "https://evil.test/"}, allowlist,
       kOutside},
      {{"tab", "new", "--init-script", "https://example.com/", "https://evil.test/"}, allowlist,
       kOutside},
      {{"open", "--label", "My Tab", "https://example.com/"}, allowlist, ""},
      {{"open", "--headers", R"({"X-A":"1"})", "https://example.com/"}, allowlist, ""},
      {{"tab", "new", "https://example.com/"}, allowlist, ""},
      {{"open", "--new-tab"}, allowlist, ""},
      {{"batch", "open https://example.com/", "launch --url https://example.com/"}, allowlist,
       ""},
      {{"batch", "batch 'open https://example.com/'"}, allowlist, nested},
      {{"batch", "get title", imported("evil.test")}, allowlist, kOutside},
      {{"batch", imported("example.com")}, allowlist, ""},
      {{"batch", "state --x" + imported("evil.test").substr(5)}, allowlist, kOutside},
  };
  for (const auto& c : cases) {
    // A case's nullopt clears the variable, so one case's receipt requirement never reaches the
    // next.
    platform::set_env(kRequireInspectedStateEnv, c.require_inspected);
    ::testing::internal::CaptureStdout();
    // subcommands makes each batch line judged on its own, with its URLs taken from its words.
    auto step = check_command({.words = c.words, .subcommands = true}, c.flags);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::string ended = ended_with(step);
    // A stop for confirmation is told by the first line it printed.
    if (ended == "exit 75") ended = out.substr(0, out.find('\n'));
    // The words are printed on failure to name the case.
    EXPECT_EQ(ended, c.ended) << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace vesk
