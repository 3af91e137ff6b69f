/*
 * Tests run_confirmation_gate and confirmation_required_output against a scripted prompt inside a
 * temporary home, so saved records land under data()/confirmations, where a test can count them or
 * load them back. Each Gate test builds its context from the fixture's target, metadata and
 * policies, plus a confirmation policy made from a category list and an interactive flag. The
 * cases cover commands that pass untouched, batch lines recorded whole under their first category
 * needing approval, init scripts bound to the record by resolved path and digest, prompt answers
 * and refusals, and passwords kept out of the saved file.
 */
#include "confirmations/confirmation_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "confirmations/secret_words.h"
#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Stands in for the terminal: it keeps every question asked, counts reads, and answers each read
// with the scripted `answer`. Setting `terminal` to false lets a test check that the gate refuses
// without asking.
class FakePrompt final : public ConfirmationPrompt {
 public:
  bool terminal = true;
  std::optional<Result<std::optional<std::string>>> answer;
  std::vector<std::string> asked;
  int reads = 0;

  bool input_is_terminal() override { return terminal; }
  void ask(std::string_view question) override { asked.emplace_back(question); }
  Result<std::optional<std::string>> read_line() override {
    ++reads;
    // With no scripted answer this yields a successful empty optional, which the gate reads as end
    // of input, the same as the std::nullopt case in PromptAnswers.
    return answer.value_or(std::optional<std::string>());
  }
};

// Only flags are set. An empty category string leaves confirm_actions unset, which the first case
// below treats as confirmation disabled. The dereference assumes the build succeeds for these
// inputs.
ConfirmationPolicy confirm_policy(const std::string& categories, bool interactive = false) {
  PolicyFlags flags;
  if (!categories.empty()) flags.confirm_actions = categories;
  flags.confirm_interactive = interactive;
  return *build_confirmation_policy(std::nullopt, std::nullopt, flags);
}

class Gate : public testing::TempHome {
 protected:
  // `subcommands` defaults to true, so a batch line is judged sub-command by sub-command unless a
  // test passes false.
  Result<GateOutcome> gate(const Words& words, const ConfirmationPolicy& policy,
                           bool subcommands = true) {
    const ConfirmationContext context{target, metadata, policy, domain, action};
    return run_confirmation_gate(words, context, prompt, subcommands);
  }
  // Counts the saved record files; a directory that was never created means nothing was saved.
  size_t records() const {
    const fs::path dir = data() / "confirmations";
    if (!fs::exists(dir)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
  }

  PendingConfirmationTarget target;
  std::optional<nlohmann::json> metadata;
  DomainPolicy domain;
  ActionPolicy action;
  FakePrompt prompt;
};

// None of these reaches the prompt or the record store, whether the category is unlisted, the
// command is meta or unavailable, or the root is unknown.
TEST_F(Gate, CommandsThatNeedNoApprovalPass) {
  const struct {
    Words words;
    std::string categories;
  } cases[] = {
      {{"click", "#a"}, ""},                     // confirmation disabled
      {{"click", "#a"}, "eval,fill"},            // category not listed
      {{"help"}, "navigate,click,get,state"},    // meta
      {{"skills"}, "navigate,click,get,state"},  // not available
      {{"frobnicate"}, "navigate,click,get"},    // unsupported
  };
  for (const auto& c : cases) {
    auto outcome = gate(c.words, confirm_policy(c.categories, false));
    ASSERT_TRUE(outcome) << c.words[0];
    EXPECT_FALSE(outcome->approved_at_prompt);
    EXPECT_FALSE(outcome->recorded);
  }
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(prompt.asked.empty());
}

// `get title` needs no approval and `--bail` is a flag word, so the first sub-command needing
// approval is `eval`, even though the policy also lists click.
TEST_F(Gate, BatchRecordsTheWholeLineUnderTheFirstCategoryNeedingApproval) {
  domain = *build_domain_policy(std::string("example.com"), PolicyFlags{});
  target = PendingConfirmationTarget::session_id("s-1");
  const Words line = {"batch", "get title", "--bail", "eval 'document.title'", "click #a"};
  auto outcome = gate(line, confirm_policy("eval,click"));
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  ASSERT_TRUE(outcome->recorded);
  const PendingConfirmation& record = *outcome->recorded;
  EXPECT_EQ(record.category, "eval");
  EXPECT_EQ(record.args, line);
  EXPECT_EQ(record.command_root, "batch");
  EXPECT_EQ(record.target, target);
  // The record stays pending for 60000 ms, one minute after creation, under this default policy.
  EXPECT_EQ(record.expires_at, record.created_at + 60000);
  ASSERT_TRUE(record.domain_policy);
  EXPECT_EQ(record.domain_policy->patterns, Words{"example.com"});
  EXPECT_FALSE(record.action_policy);
  ASSERT_TRUE(record.confirmation_policy);
  // The recorded categories come back as click then eval, not in the order the flag gave them.
  EXPECT_EQ(record.confirmation_policy->categories, (Words{"click", "eval"}));
  EXPECT_FALSE(record.confirmation_policy->approved_confirmation_id);

  // Loading by id and creation time from disk must give back exactly the record held in memory.
  auto saved = load_pending_confirmation(data() / "confirmations", record.id, record.created_at);
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(*saved, record);

  // As one line the batch has no category of its own.
  auto whole = gate(line, confirm_policy("eval,click"), false);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->recorded);
}

// One approval lets the whole line through, so it is asked for every category the line needs;
// the record keeps the first.
TEST_F(Gate, ALineNeedingSeveralCategoriesNamesThemAll) {
  // `eval` appears twice, but the outcome lists each category once, in the order the line first
  // needs them.
  const Words line = {"batch", "eval 1", "state import {}", "download '#a' x.bin", "eval 2",
                      "upload '#f' /etc/passwd"};
  auto outcome = gate(line, confirm_policy("eval,state,download,upload"));
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  ASSERT_TRUE(outcome->recorded);
  EXPECT_EQ(outcome->categories, (Words{"eval", "state", "download", "upload"}));
  EXPECT_EQ(outcome->recorded->category, "eval");
  // Both output forms name all four categories, while the JSON data.category keeps only the
  // record's first one, `eval`.
  auto text = confirmation_required_output(*outcome->recorded, OutputMode{}, outcome->categories);
  EXPECT_EQ(text->substr(0, text->find('\n')),
            "ConfirmationRequired: action categories `eval`, `state`, `download`, `upload` "
            "require approval");
  auto json = confirmation_required_output(*outcome->recorded, OutputMode{true},
                                           outcome->categories);
  EXPECT_EQ(nlohmann::json::parse(*json)["error"]["message"],
            "Action categories `eval`, `state`, `download`, `upload` require confirmation");
  EXPECT_EQ(nlohmann::json::parse(*json)["error"]["data"]["category"], "eval");

  // A line needing one category keeps the one-category text.
  auto single = gate({"batch", "eval 1", "get title", "eval 2"}, confirm_policy("eval,state"));
  ASSERT_TRUE(single && single->recorded);
  EXPECT_EQ(single->categories, Words{"eval"});
  text = confirmation_required_output(*single->recorded, OutputMode{}, single->categories);
  EXPECT_EQ(text->substr(0, text->find('\n')),
            "ConfirmationRequired: action category `eval` requires approval");

  // The prompt asks for all of them too.
  prompt.answer = Result<std::optional<std::string>>(std::optional<std::string>("y"));
  // Here `state export` comes first, so the question names state before eval.
  auto asked = gate({"batch", "state export", "eval 1"}, confirm_policy("eval,state", true));
  ASSERT_TRUE(asked) << asked.error().to_string();
  EXPECT_EQ(prompt.asked, Words{"Confirm action categories `state`, `eval`? [y/N] "});
}

// A held page load keeps its init scripts as they were: the path resolved as the system resolves
// it (a linked folder, then ".."), the text's digest kept.
TEST_F(Gate, AHeldInitScriptIsBoundToTheRecord) {
  // The script is named through sub/.., so the gate must resolve the path before reading and
  // recording it.
  ASSERT_TRUE(platform::create_dirs(root() / "sub"));
  ASSERT_TRUE(platform::write_file(root() / "y.js", "harmless();"));
  const std::string path = platform::path_to_utf8(root() / "sub" / ".." / "y.js");
  auto outcome =
      gate({"open", "--init-script=" + path, "https://a.test/"}, confirm_policy("eval"));
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  ASSERT_TRUE(outcome->recorded);
  // The expected path is the system's final path of root/y.js; the recorded argument replaces the
  // `--init-script=` word in place, and the digest is the SHA-256 of the file text.
  const std::string held = platform::path_to_utf8(platform::final_path(root() / "y.js").value());
  EXPECT_EQ(outcome->recorded->args, (Words{"open", "--init-script=" + held, "https://a.test/"}));
  EXPECT_EQ(outcome->recorded->init_scripts,
            (std::vector<HeldInitScript>{{held, platform::sha256_hex("harmless();")}}));
  auto saved = load_pending_confirmation(data() / "confirmations", outcome->recorded->id,
                                         outcome->recorded->created_at);
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(*saved, *outcome->recorded);

  // A script that cannot be read holds nothing.
  const std::string gone = platform::path_to_utf8(root() / "gone.js");
  // The read failure surfaces as invalid_args naming the path, and no record is written, so the
  // count stays at the single record from the first gate.
  auto unread = gate({"open", "--init-script", gone, "https://a.test/"}, confirm_policy("eval"));
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().to_string().starts_with("invalid_args: failed to read init script " +
                                                      gone + ": "))
      << unread.error().to_string();
  EXPECT_EQ(records(), 1u);
}

// Through a linked folder ".." leads to the parent of the folder the link names.
TEST_F(Gate, AHeldInitScriptThroughALinkedFolderIsTheFileTheSystemRead) {
  ASSERT_TRUE(platform::create_dirs(root() / "real" / "inner"));
  ASSERT_TRUE(platform::write_file(root() / "real" / "y.js", "linked();"));
  std::error_code error;
  fs::create_directory_symlink(root() / "real" / "inner", root() / "link", error);
  // Skips where the file system or account cannot create directory links.
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  // The link names real/inner, so ".." from it leads to real, and the file read is real/y.js. No
  // y.js exists at the root, so a purely textual ".." would name a file that is not there.
  const std::string through_link = platform::path_to_utf8(root() / "link" / ".." / "y.js");
  auto linked =
      gate({"open", "--init-script", through_link, "https://a.test/"}, confirm_policy("eval"));
  ASSERT_TRUE(linked && linked->recorded) << (linked ? "" : linked.error().to_string());
  const std::string real =
      platform::path_to_utf8(platform::final_path(root() / "real" / "y.js").value());
  // With `--init-script` as its own word, the path is the separate word at index 2, and that word
  // is what gets replaced.
  EXPECT_EQ(linked->recorded->args[2], real);
  EXPECT_EQ(linked->recorded->init_scripts,
            (std::vector<HeldInitScript>{{real, platform::sha256_hex("linked();")}}));
}

// Only y or yes pass, in any case and with blanks around them; a tab and a carriage return count
// as blanks. "yep", an empty line and end of input all refuse.
TEST_F(Gate, PromptAnswers) {
  const struct {
    std::optional<std::string> line;
    bool approves;
  } cases[] = {
      {"y", true},  {"Y", true},   {"yes", true}, {" \tYES \r", true},   {"yep", false},
      {"n", false}, {"no", false}, {"", false},   {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A fresh prompt each time, so `asked` holds this case's question alone.
    prompt = FakePrompt();
    prompt.answer = Result<std::optional<std::string>>(c.line);
    auto outcome = gate({"eval", "1"}, confirm_policy("eval", true));
    ASSERT_EQ(prompt.asked, Words{"Confirm action category `eval`? [y/N] "});
    if (c.approves) {
      ASSERT_TRUE(outcome) << *c.line;
      EXPECT_TRUE(outcome->approved_at_prompt);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().to_string(),
                "ConfirmationDenied: action category `eval` was not approved");
    }
  }
  // Neither a prompt approval nor a refusal saves a record.
  EXPECT_EQ(records(), 0u);

  prompt = FakePrompt();
  // A read error comes back unchanged instead of being turned into a ConfirmationDenied refusal.
  prompt.answer = Result<std::optional<std::string>>(fail("stream did not contain valid UTF-8"));
  auto broken = gate({"eval", "1"}, confirm_policy("eval", true));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().to_string(), "stream did not contain valid UTF-8");
}

// A "y" is scripted, yet without a terminal the gate refuses before asking or reading.
TEST_F(Gate, InteractiveWithoutATerminalRefusesWithoutAsking) {
  prompt.terminal = false;
  prompt.answer = Result<std::optional<std::string>>(std::optional<std::string>("y"));
  auto outcome = gate({"eval", "1"}, confirm_policy("eval", true));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "ConfirmationDenied: action category `eval` was not approved");
  EXPECT_TRUE(prompt.asked.empty());
  EXPECT_EQ(prompt.reads, 0);

  // The refusal names every category the approval was asked for, as the held text does.
  auto several = gate({"batch", "state export", "eval 1"}, confirm_policy("eval,state", true));
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().to_string(),
            "ConfirmationDenied: action categories `state`, `eval` were not approved");
}

TEST_F(Gate, RecordedPasswordIsProtectedAndRestored) {
  // The password appears as a separate word, joined with `=`, and inside a batch sub-command
  // string; every placement must be protected.
  const Words lines[] = {
      {"auth", "save", "shop", "--url", "https://x.test", "--password", "hunter2"},
      {"auth", "save", "shop", "--password=hunter2", "--url", "https://x.test"},
      {"batch", "get title", "auth save shop --url https://x.test --password=hunter2"},
  };
  for (const Words& line : lines) {
    // These lines are held under the `state` category, so that is the one category listed.
    auto outcome = gate(line, confirm_policy("state"));
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    ASSERT_TRUE(outcome->recorded);
    // The saved file must not hold the plaintext, only the protected form marked by
    // kProtectedWordPrefix. Restoring the recorded words gives back the exact line.
    auto text = platform::read_file(data() / "confirmations" / (outcome->recorded->id + ".json"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("hunter2"), std::string::npos) << *text;
    EXPECT_NE(text->find(kProtectedWordPrefix), std::string::npos);
    auto restored = restore_secret_words(outcome->recorded->args);
    ASSERT_TRUE(restored) << restored.error().to_string();
    EXPECT_EQ(*restored, line);
  }
}

// With no categories passed, the first line and message name the record's own category.
TEST(ConfirmationRequiredOutput, TextAndJsonForms) {
  PendingConfirmation record;
  record.id = "c_1a2b3c4d";
  record.category = "eval";
  record.expires_at = 1700000060000;
  EXPECT_EQ(*confirmation_required_output(record, OutputMode{}),
            "ConfirmationRequired: action category `eval` requires approval\n"
            "confirmationId: c_1a2b3c4d\n"
            "expiresAt: 1700000060000\n"
            "approve: vesk-browser confirm c_1a2b3c4d\n"
            "deny: vesk-browser deny c_1a2b3c4d\n");

  const std::vector<std::string> flags = {"--headed", "--headless"};
  // OutputMode{true, flags} selects JSON output with these two ignored flags, one warning each in
  // order. Object keys come out sorted, as nlohmann::json's default object orders them, and the
  // output is indented by two spaces.
  EXPECT_EQ(*confirmation_required_output(record, OutputMode{true, flags}), R"({
  "error": {
    "code": "ConfirmationRequired",
    "data": {
      "approveCommand": "vesk-browser confirm c_1a2b3c4d",
      "category": "eval",
      "confirmationId": "c_1a2b3c4d",
      "denyCommand": "vesk-browser deny c_1a2b3c4d",
      "expiresAt": 1700000060000,
      "phase": "policy"
    },
    "message": "Action category `eval` requires confirmation"
  },
  "success": false,
  "warnings": [
    {
      "code": "IGNORED_GLOBAL_FLAG",
      "feature": "--headed",
      "message": "--headed is accepted for corvane CLI compatibility but is not applied to the current Firefox WebExtension session."
    },
    {
      "code": "IGNORED_GLOBAL_FLAG",
      "feature": "--headless",
      "message": "--headless is accepted for corvane CLI compatibility but is not applied to the current Firefox WebExtension session."
    }
  ]
}
)");
  // With no flags, the warnings array is present and empty.
  auto none = confirmation_required_output(record, OutputMode{true});
  EXPECT_NE(none->find("\"warnings\": []"), std::string::npos);
}

}  // namespace
}  // namespace vesk
