// Lines that another reader may read otherwise than the policies do, end to end: each is refused
// or held under its policy as a line of its own, a batch sub-command, a sub-command of a batch
// inside a batch and an element of a batch's standard input, and nothing of it reaches the
// browser; ordinary lines still go. One table per reader: the URLs a line opens, the category it
// acts in, the words a batch sub-command splits into.

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "command_words/command_words.h"
#include "help/help_texts.h"
#include "platform/platform.h"
#include "support/batch_refusals.h"
#include "support/fake_extension_driver.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::Env;
using testing::Outcome;
using Words = std::vector<std::string>;

const std::string kPage = "https://example.com/";
const std::string kOutside =
    "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";
const Env kAllowlist = {{"CORVANE_ALLOWED_DOMAINS", "example.com"}};

std::string denied(const std::string& category) {
  return "ActionPolicyError: action category `" + category +
         "` is denied by the active action policy";
}
std::string held(const std::string& category) {
  return "ConfirmationRequired: action category `" + category + "` requires approval";
}
std::string control(const std::string& named) {
  return "invalid_args: batch subcommand `" + named +
         "` holds a line break or another control character";
}

// The text of a batch sub-command that splits into `line`.
std::string subcommand_text(const Words& line) {
  std::string text;
  for (const std::string& word : line) text += (text.empty() ? "" : " ") + quote_batch_arg(word);
  return text;
}

enum class Form { kLine, kBatch, kNested, kStdin };
constexpr Form kForms[] = {Form::kLine, Form::kBatch, Form::kNested, Form::kStdin};

const char* form_name(Form form) {
  switch (form) {
    case Form::kLine:
      return "line";
    case Form::kBatch:
      return "batch";
    case Form::kNested:
      return "nested batch";
    case Form::kStdin:
      return "stdin";
  }
  return "";
}

struct FormRun {
  Words args;
  std::optional<std::string> input;
};

FormRun in_form(const Words& line, Form form) {
  switch (form) {
    case Form::kLine:
      return {line, std::nullopt};
    case Form::kBatch:
      return {{"batch", subcommand_text(line)}, std::nullopt};
    case Form::kNested:
      return {{"batch", "get title", "batch " + quote_batch_arg(subcommand_text(line))},
              std::nullopt};
    case Form::kStdin:
      return {{"batch"}, json::array({line}).dump()};
  }
  return {};
}

// A line refused or held under `env`: `said` is the refusal on standard error, or the first line
// of what a held line prints. A line that holds a control character, which no batch sub-command
// may hold, is refused in a batch for that, naming the sub-command as `named_in_batch`.
struct Refused {
  Words line;
  Env env;
  std::string said;
  std::optional<std::string> named_in_batch{};
};

class LineReadingsE2e : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    for (const char* category : {"click", "eval", "fill", "navigate", "network", "state"}) {
      ASSERT_TRUE(platform::write_file(work() / ("no-" + std::string(category) + ".json"),
                                       json({{"deny", {category}}}).dump()));
    }
  }

  // A browser that answers every command at once; heartbeats keep its session live however
  // slowly the test runs.
  testing::FakeExtension fake_browser() const {
    return testing::FakeExtension({.script = json::object({{"heartbeat_ms", 2000}}),
                                   .script_dir = root(),
                                   .env = testing::isolated_env(root())});
  }

  static Env deny(const std::string& category) {
    return {{"CORVANE_ACTION_POLICY", "no-" + category + ".json"}};
  }
  static Env confirm(const std::string& category) {
    return {{"CORVANE_CONFIRM_ACTIONS", category}};
  }

  // Runs each line in each form and checks what it says; a held line's batch inside a batch is
  // refused for that before any confirmation is asked.
  void expect_refused(std::span<const Refused> rows) {
    for (const Refused& row : rows) {
      for (Form form : kForms) {
        const FormRun run = in_form(row.line, form);
        const Outcome got = run_cli(run.args, row.env, run.input);
        std::string said = row.said;
        if (form != Form::kLine && row.named_in_batch) {
          said = control(form == Form::kNested ? "batch [REDACTED]" : *row.named_in_batch);
        } else if (form == Form::kNested && said.starts_with("ConfirmationRequired")) {
          said = testing::kNestedBatchRefusal;
        }
        const bool stops = said.starts_with("ConfirmationRequired");
        const std::string& shown = stops ? got.out : got.err;
        SCOPED_TRACE(std::string(form_name(form)) + ": " + ::testing::PrintToString(run.args));
        EXPECT_EQ(shown.substr(0, shown.find('\n')), said);
        EXPECT_EQ(got.code, stops ? 75u : 1u) << got.err;
      }
    }
  }
};

// The rows come in parts, which CTest runs as entries of their own (CMakeLists.txt).
class UrlReadings : public LineReadingsE2e, public ::testing::WithParamInterface<size_t> {};
constexpr size_t kUrlParts = 2;

TEST_P(UrlReadings, EveryUrlIsJudgedAsAUrlParserReadsIt) {
  testing::FakeExtension browser = fake_browser();
  const std::string unknown_label = testing::unknown_option_refusal("window", "--label");
  const Refused rows[] = {
      // C0 controls and blanks at the ends dropped, tabs and line breaks removed.
      {{"open", "--label", "\x01http:evil.test/x", kPage}, kAllowlist, kOutside,
       "open [REDACTED]"},
      {{"open", "--label", "ht\ttp:evil.test/x", kPage}, kAllowlist, kOutside},
      {{"goto", "--label", "http\n:evil.test/x", kPage}, kAllowlist, kOutside},
      {{"open", kPage, "\x01http:evil.test/x"}, kAllowlist, kOutside, "open [REDACTED]"},
      {{"open", "--label", "\x1f//evil.test/x", kPage}, kAllowlist,
       "invalid_args: invalid URL `//evil.test/x` for domain allowlist", "open [REDACTED]"},
      {{"navigate", "--headers", " \\\\evil.test/x", kPage}, kAllowlist,
       "invalid_args: invalid URL `\\\\evil.test/x` for domain allowlist"},
      // The sub-command word past the options that take a value.
      {{"tab", "--label", "x", "new", "https://evil.test/"}, kAllowlist, kOutside},
      {{"auth", "--username", "u", "save", "shop", "--url", "https://evil.test/", "--password",
        "p"},
       kAllowlist, kOutside},
      {{"auth", "--url", "https://evil.test/", "save", "shop", "--username", "u", "--password",
        "p"},
       kAllowlist, kOutside},
      {{"window", "--label", "x", "new", "https://evil.test/"}, kAllowlist, unknown_label},
      // A word beginning with "--" after "--password" is the next option.
      {{"auth", "save", "shop", "--password", "--url=https://evil.test/", "--username", "u"},
       kAllowlist, kOutside},
  };
  std::vector<Refused> part;
  for (size_t i = GetParam(); i < std::size(rows); i += kUrlParts) part.push_back(rows[i]);
  expect_refused(part);
  EXPECT_TRUE(browser.no_request());

  // Prose is no URL: it goes as it was written.
  const Words prose[] = {{"open", "--headers", R"({"Referer":"https://example.com/"})", kPage},
                         {"open", "--label", "Data: Q3 report", kPage},
                         {"open", "--label", "About: us", kPage},
                         {"tab", "--label", "x", "new", kPage}};
  for (size_t i = GetParam(); i < std::size(prose); i += kUrlParts) {
    const Outcome got = run_cli(prose[i], kAllowlist);
    EXPECT_EQ(got.code, 0u) << got.err;
    EXPECT_EQ(browser.next_request()["args"], json(prose[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, UrlReadings, ::testing::Range<size_t>(0, kUrlParts));

TEST_F(LineReadingsE2e, EveryLineIsClassedAsTheCommandTableReadsIt) {
  testing::FakeExtension browser = fake_browser();
  const Refused rows[] = {
      // Past the options that take a value, before the sub-command word or the locator.
      {{"tab", "--label", "x", "new", kPage}, deny("navigate"), denied("navigate")},
      {{"tab", "--label", "x", "new", kPage}, confirm("navigate"), held("navigate")},
      {{"find", "--index", "0", "text", "Buy", "click"}, deny("click"), denied("click")},
      {{"auth", "--profile", "x", "login", "shop"}, deny("fill"),
       testing::unknown_option_refusal("auth", "--profile")},
      {{"find", "--name", "Buy", "role", "button", "click"}, confirm("click"),
       testing::unknown_option_refusal("find", "--name", "locator")},
  };
  expect_refused(rows);
  EXPECT_TRUE(browser.no_request());
}

TEST_F(LineReadingsE2e, TheOptionsThatDecideACategoryCountInAnyLetterCaseAndForm) {
  testing::FakeExtension browser = fake_browser();
  ASSERT_TRUE(platform::write_file(work() / "y.js", "document.title = 'y'"));
  const Refused rows[] = {
      // The options that decide a category, in any letter case and in their "=" form.
      {{"wait", "--FN", "document.title"}, deny("eval"), denied("eval")},
      {{"wait", "--Fn=document.title"}, deny("eval"), denied("eval")},
      {{"wait", "--FN", "document.title"}, confirm("eval"), held("eval")},
      {{"open", "--Headers", R"({"X-A":"1"})", kPage}, deny("network"), denied("network")},
      {{"open", "--headers={}", kPage}, deny("network"), denied("network")},
      {{"open", "--INIT-SCRIPT", "y.js", kPage}, deny("eval"), denied("eval")},
  };
  expect_refused(rows);
  EXPECT_TRUE(browser.no_request());

  // An init script named in any letter case is read and sent with its page.
  EXPECT_EQ(run_cli({"open", "--INIT-SCRIPT", "y.js", kPage}).code, 0u);
  EXPECT_EQ(browser.next_request()["initScripts"][0]["code"], "document.title = 'y'");
}

// Each reading of a line is judged: a find text that begins with "-", a value that begins with
// "--" taken and not.
TEST_F(LineReadingsE2e, EveryReadingOfALineIsJudged) {
  testing::FakeExtension browser = fake_browser();
  const Refused rows[] = {
      // A find text that begins with "-" is the locator's value.
      {{"find", "text", "-Buy", "click"}, deny("click"), denied("click")},
      {{"find", "text", "- Buy now", "click"}, deny("click"), denied("click")},
      {{"find", "first", "-a", "click"}, confirm("click"), held("click")},
      {{"find", "nth", "2", "-Buy", "click"}, deny("click"), denied("click")},
      {{"find", "label", "-Email", "fill", "x"}, deny("fill"), denied("fill")},
      {{"find", "label", "-Email", "fill", "x"}, confirm("fill"), held("fill")},
      // A value that begins with "--", taken by one reading and not by another.
      {{"find", "role", "button", "--name", "--index", "click"}, deny("click"), denied("click")},
      {{"find", "role", "button", "--name", "--index", "click"}, confirm("click"), held("click")},
  };
  expect_refused(rows);
  EXPECT_TRUE(browser.no_request());
}

// A word that decides the category stands alike for every reader: no option that the command
// does not take stands before it, and it is written as the command takes it.
TEST_F(LineReadingsE2e, EveryWordThatDecidesTheCategoryStandsAlikeForEveryReader) {
  testing::FakeExtension browser = fake_browser();
  const auto unknown = testing::unknown_option_refusal;
  const auto in_small_letters = [](const std::string& command, const std::string& place,
                                   const std::string& meant, const std::string& written) {
    return "invalid_args: `" + command + "` takes the " + place + " `" + meant +
           "` in small letters, not `" + written + "`; while a policy is active, write `" +
           meant + "`";
  };
  const Refused rows[] = {
      // An option that the command does not take, before a word that decides its category.
      {{"find", "text", "Buy", "--foo", "x", "click"}, deny("click"),
       unknown("find", "--foo", "action word")},
      {{"storage", "local", "--x", "y", "set", "k", "v"}, deny("state"),
       unknown("storage", "--x", "sub-command words")},
      // Such a word in another letter case.
      {{"tab", "NEW", "https://evil.test/"}, kAllowlist,
       in_small_letters("tab", "sub-command word", "new", "NEW")},
      {{"auth", "SAVE", "shop", "--url", "https://evil.test/", "--username", "u", "--password",
        "p"},
       kAllowlist, in_small_letters("auth", "sub-command word", "save", "SAVE")},
      {{"set", "HEADERS", R"({"X-A":"1"})"}, deny("network"),
       in_small_letters("set", "sub-command word", "headers", "HEADERS")},
      {{"cookies", "SET", "a", "b"}, confirm("state"),
       in_small_letters("cookies", "sub-command word", "set", "SET")},
      {{"find", "text", "Buy", "CLICK"}, deny("click"),
       in_small_letters("find", "action word", "click", "CLICK")},
  };
  expect_refused(rows);
  EXPECT_TRUE(browser.no_request());
}

// Lines whose every reading is allowed go as they were written.
TEST_F(LineReadingsE2e, ALineWhoseEveryReadingIsAllowedIsSent) {
  testing::FakeExtension browser = fake_browser();
  const struct {
    Words line;
    Env env;
  } sent[] = {
      {{"find", "text", "-Buy", "click"}, deny("fill")},
      {{"fill", "#q", "-abc"}, deny("click")},
      {{"mouse", "wheel", "-100", "-20"}, deny("click")},
      {{"find", "role", "button", "--name", "Submit", "click"}, deny("fill")},
      {{"storage", "local", "--json", "get", "k"}, deny("click")},
  };
  for (const auto& row : sent) {
    for (Form form : {Form::kLine, Form::kBatch, Form::kStdin}) {
      const FormRun run = in_form(row.line, form);
      const Outcome got = run_cli(run.args, row.env, run.input);
      SCOPED_TRACE(std::string(form_name(form)) + ": " + ::testing::PrintToString(run.args));
      EXPECT_EQ(got.code, 0u) << got.err;
      // The line's own "--json" is the program's, not the browser's.
      const json args = browser.next_request()["args"];
      if (form == Form::kLine) {
        EXPECT_EQ(args[0], row.line[0]);
      } else {
        EXPECT_EQ(args[1], subcommand_text(row.line));
      }
    }
  }
}

// A batch's state load goes to the browser as it stands, around the checks of a load of its
// own: while a policy is active it is refused, in every form a batch takes, words in another
// case too.
TEST_F(LineReadingsE2e, ABatchStateLoadIsRefusedWhileAPolicyIsActive) {
  testing::FakeExtension browser = fake_browser();
  const std::string refusal =
      "invalid_args: batch subcommand `state load` reads a state file whose origins and "
      "inspection receipt only a state load of its own checks; while a policy is active, run "
      "`vesk-browser state load <path>` on its own";
  const std::string import_case =
      "invalid_args: `state` takes the sub-command word `import` in small letters, not "
      "`IMPORT`; while a policy is active, write `import`";
  const struct {
    Words line;
    Env env;
    std::string said;
  } rows[] = {
      {{"state", "load", "s.json"}, kAllowlist, refusal},
      {{"state", "--older-than", "3", "load", "s.json"}, deny("click"), refusal},
      {{"state", "load", "s.json"}, {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"}}, refusal},
      {{"state", "IMPORT", "{}"}, kAllowlist, import_case},
  };
  for (const auto& row : rows) {
    for (Form form : {Form::kBatch, Form::kNested, Form::kStdin}) {
      const FormRun run = in_form(row.line, form);
      const Outcome got = run_cli(run.args, row.env, run.input);
      SCOPED_TRACE(std::string(form_name(form)) + ": " + ::testing::PrintToString(run.args));
      EXPECT_EQ(got.err.substr(0, got.err.find('\n')), row.said);
      EXPECT_EQ(got.code, 1u);
    }
  }
  EXPECT_TRUE(browser.no_request());

  // With no policy active the batch goes as it was written.
  const Words plain = {"batch", "state load s.json"};
  EXPECT_EQ(run_cli(plain).code, 0u);
  EXPECT_EQ(browser.next_request()["args"], json(plain));
}

TEST_F(LineReadingsE2e, ABatchSubcommandSplitsIntoTheSameWordsForEveryReader) {
  testing::FakeExtension browser = fake_browser();
  const auto backslash = testing::batch_backslash_refusal;
  const auto blank = testing::batch_blank_refusal;
  const struct {
    std::string text;
    Env env;
    std::string said;
  } rows[] = {
      {"open --label 'https://example.com/\\' https://evil.test/ '\\'", kAllowlist,
       backslash("open [REDACTED]")},
      {"wait 'x\\' --fn document.title '\\'", deny("eval"), backslash("wait [REDACTED]")},
      {"find text 'Buy\\' click '\\'", deny("click"), backslash("find text [REDACTED]")},
      {"open https://example.com/\uFEFFhttps://evil.test/", kAllowlist,
       blank("open [REDACTED]", "U+FEFF")},
      {"wait 1\uFEFF--fn\uFEFFdocument.title", confirm("eval"), blank("wait [REDACTED]", "U+FEFF")},
      {"find text Buy\u200Bclick", deny("click"), blank("find text [REDACTED]", "U+200B")},
  };
  for (const auto& row : rows) {
    const FormRun runs[] = {{{"batch", row.text}, std::nullopt},
                        {{"batch"}, json::array({row.text}).dump()}};
    for (const FormRun& run : runs) {
      const Outcome got = run_cli(run.args, row.env, run.input);
      EXPECT_EQ(got.err.substr(0, got.err.find('\n')), row.said) << row.text;
      EXPECT_EQ(got.code, 1u) << row.text;
    }
    // Inside a batch inside a batch, the outer batch is refused first.
    const Outcome nested = run_cli({"batch", "batch " + quote_batch_arg(row.text)}, row.env);
    EXPECT_NE(nested.code, 0u) << row.text;
  }
  EXPECT_TRUE(browser.no_request());

  // Written as the refusals say, the words read alike and go.
  const Words written = {"batch", "fill #q \"it\\\\'s\"", "fill #q 'a\u200Db'"};
  const Outcome got = run_cli(written, deny("eval"));
  EXPECT_EQ(got.code, 0u) << got.err;
  EXPECT_EQ(browser.next_request()["args"], json(written));
}

// The command lines of a help text: each usage line, optional parts left out, placeholders filled
// in and the words split as a shell would.
std::vector<Words> example_lines(std::string_view text) {
  std::vector<Words> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line(text.substr(at, end - at));
    at = end + 1;
    if (!line.starts_with("  ") || line.find(" | ") != std::string::npos) continue;
    line = line.substr(2);
    if (line.starts_with("vesk-browser ")) line = line.substr(13);
    line = line.substr(0, line.find("   "));  // the description beside a usage line
    for (size_t open; (open = line.find('[')) != std::string::npos;) {
      line.erase(open, line.find(']', open) - open + 1);
    }
    for (size_t open; (open = line.find('<')) != std::string::npos;) {
      const size_t close = line.find('>', open);
      const bool url = line.compare(open, close - open + 1, "<url>") == 0;
      line.replace(open, close - open + 1, url ? kPage : "x");
    }
    Words words;
    std::string word;
    char quote = 0;
    bool in_word = false;
    for (char c : line) {
      if (quote != 0 && c == quote) {
        quote = 0;
      } else if (quote == 0 && (c == '\'' || c == '"')) {
        quote = c;
        in_word = true;
      } else if (quote == 0 && c == ' ') {
        if (in_word) words.push_back(std::move(word));
        word.clear();
        in_word = false;
      } else {
        word += c;
        in_word = true;
      }
    }
    if (in_word) words.push_back(std::move(word));
    if (!words.empty()) lines.push_back(std::move(words));
  }
  return lines;
}

// Every browser command that the help texts show reads alike to every reader, and is sent with
// all the policies active that let it through. The lines are dealt to a few parts, each a CTest
// entry of its own, as under Wine on a loaded machine one would take long.
class HelpExamples : public LineReadingsE2e, public ::testing::WithParamInterface<size_t> {};
constexpr size_t kHelpParts = 3;

TEST_P(HelpExamples, AreSentWithPoliciesActive) {
  testing::FakeExtension browser = fake_browser();
  ASSERT_TRUE(platform::write_file(work() / "setup.js", "1"));
  ASSERT_TRUE(platform::write_file(work() / "allow.json", R"({"default":"allow"})"));
  const Env policies = {{"CORVANE_ALLOWED_DOMAINS", "example.com"},
                        {"CORVANE_ACTION_POLICY", "allow.json"}};
  // The topic texts show every command of the main usage text, which lists them beside their
  // descriptions.
  std::vector<std::string_view> texts;
  for (const help::texts::TopicEntry& topic : help::texts::topic_table()) {
    if (std::ranges::find(texts, topic.text) == texts.end()) texts.push_back(topic.text);
  }
  // Commands whose own handlers run before or instead of a plain request, and closes, which
  // would end the session.
  const std::string_view own[] = {"upload", "download", "status", "close", "quit", "exit"};
  size_t sent = 0;
  size_t dealt = 0;
  for (std::string_view text : texts) {
    for (const Words& line : example_lines(text)) {
      if (!is_browser_command_word(line[0]) || std::ranges::find(own, line[0]) != std::end(own) ||
          (line[0] == "wait" && std::ranges::find(line, "--download") != line.end())) {
        continue;
      }
      // A command the parser runs itself (skills, session) sends nothing.
      if (!find_command_word(line[0])->batch) continue;
      if (dealt++ % kHelpParts != GetParam()) continue;
      const Outcome got = run_cli(line, policies, "");
      const std::string shown = ::testing::PrintToString(line);
      EXPECT_EQ(got.code, 0u) << shown << "\n" << got.err;
      if (got.code == 0) {
        EXPECT_EQ(browser.next_request()["args"][0], line[0]) << shown;
      }
      ++sent;
    }
  }
  EXPECT_GT(sent, 40u / kHelpParts);
}

INSTANTIATE_TEST_SUITE_P(Parts, HelpExamples, ::testing::Range<size_t>(0, kHelpParts));

}  // namespace
}  // namespace vesk
