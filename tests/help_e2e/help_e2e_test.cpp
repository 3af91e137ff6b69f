// Runs the built vesk-browser as a user would for `help`, `<command> --help` and the skills
// commands, in a clean environment and working directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "help/help.h"
#include "platform/platform.h"
#include "skills/skills.h"
#include "support/golden.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

using testing::Env;
using testing::Outcome;

// Creates the parent folders first; the stream is a temporary that is flushed and closed at the
// end of the statement, and binary mode keeps "\r\n" bytes exactly as given, which the `win` skill
// needs.
void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

using CliTest = testing::TempHome;

// Brackets each argument so that empty or blank words show in failure messages, e.g. {"help", " "}
// gives "vesk-browser [help] [ ]".
std::string describe(const std::vector<std::string>& args) {
  std::string text = "vesk-browser";
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

// ---- help --------------------------------------------------------------------------------

using HelpE2e = CliTest;

// The words come in parts, which CTest runs as entries of their own (CMakeLists.txt).
class HelpTopicWords : public CliTest, public ::testing::WithParamInterface<size_t> {};
// Must match the `Range` in `INSTANTIATE_TEST_SUITE_P` below and the CTest entries that run each
// part.
constexpr size_t kTopicParts = 3;

TEST_P(HelpTopicWords, EveryTopicWordPrintsItsText) {
  struct Case {
    std::string_view word;
    std::string_view first_line;
    bool via_flag;  // `<word> --help` reaches the topic
  };
  // Each `first_line` must be the first usage line of that word's help text; aliases such as
  // "tabs", "deny" and "goto" share their topic's text.
  const Case cases[] = {
      {"skills", "vesk-browser skills list [--json]", true},
      {"skill", "vesk-browser skills list [--json]", true},
      {"launch", "vesk-browser launch [--profile Default] [--url <url>] [--firefox-path <path>]", true},
      {"setup", "vesk-browser setup [--firefox-path <path>]", true},
      {"window", "vesk-browser window new", true},
      {"tab", "vesk-browser tab new <url> [--label <name>]", true},
      {"tabs", "vesk-browser tab new <url> [--label <name>]", true},
      {"screenshot", "vesk-browser screenshot out.png", true},
      {"profiles", "vesk-browser profiles [--json]", true},
      {"session", "vesk-browser session list [--json]", true},
      {"sessions", "vesk-browser session list [--json]", true},
      {"confirm", "vesk-browser --confirm-actions eval eval \"document.title\"", true},
      {"deny", "vesk-browser --confirm-actions eval eval \"document.title\"", true},
      {"confirmation", "vesk-browser --confirm-actions eval eval \"document.title\"", true},
      {"confirm-actions", "vesk-browser --confirm-actions eval eval \"document.title\"", true},
      {"action-policy", "vesk-browser --action-policy ./policy.json <command>", true},
      {"state", "vesk-browser state inspect ./.vesk-state/example.com-login.json", true},
      {"auth", "vesk-browser auth save <name> --url <url> --username <user> --password <pass>",
       true},
      {"clipboard", "vesk-browser clipboard read", true},
      {"upload", "vesk-browser upload <target> <file> [more-files...] [--json]", true},
      {"download", "vesk-browser download <target> <path> [--timeout <ms>]", true},
      {"init-scripts", "vesk-browser addinitscript <js>", true},
      {"addinitscript", "vesk-browser addinitscript <js>", true},
      {"removeinitscript", "vesk-browser addinitscript <js>", true},
      {"batch", "vesk-browser batch \"open <url>\" \"snapshot -i\" \"screenshot out.png\"", true},
      {"drag", "vesk-browser drag <src> <dst>", true},
      {"mouse", "vesk-browser mouse move <x> <y>", true},
      {"set", "vesk-browser set viewport <w> <h> [scale]", true},
      {"wait", "vesk-browser wait 1000", true},
      {"fill", "vesk-browser fill '@e2' \"hello\"", true},
      {"click", "vesk-browser click '@e4'", true},
      {"find", "vesk-browser find role button --name \"Submit\"", true},
      {"snapshot", "vesk-browser snapshot -i", true},
      {"open", "vesk-browser open <url> [--label <name>] [--new|--new-tab]", true},
      {"goto", "vesk-browser open <url> [--label <name>] [--new|--new-tab]", true},
      {"navigate", "vesk-browser open <url> [--label <name>] [--new|--new-tab]", true},
      {"install", "vesk-browser install [--firefox-path <path>]", true},
      {"config", "# In the shop-app project, which holds ./corvane.json:", true},
      // The configuration merge takes any "--config" word as its flag, so the word is typed
      // in another case to reach the topic.
      {"--CONFIG", "# In the shop-app project, which holds ./corvane.json:", false},
      {"doctor", "vesk-browser doctor [--json] [--offline] [--quick]", true},
      {"install-status", "vesk-browser doctor [--json] [--offline] [--quick]", true},
      {"status", "vesk-browser status [--json]", true},
  };
  // Part p takes cases p, p+3, p+6 and so on: with 42 cases, part 0 runs indexes 0, 3, …, 39, each
  // part runs 14, and every case lands in exactly one part.
  for (size_t i = GetParam(); i < std::size(cases); i += kTopicParts) {
    const Case& c = cases[i];
    const std::string word(c.word);
    // The expected output is the library's help text for the word plus one newline, so the built
    // program must print exactly what `help_text` returns; each word here must be one that
    // `help_text` knows.
    const std::string expected = std::string(*help::help_text(word)) + "\n";
    std::vector<std::vector<std::string>> invocations = {{"help", word}};
    // Only "--CONFIG" is reached through `help <word>` alone.
    if (c.via_flag) invocations.push_back({word, "--help"});
    for (const std::vector<std::string>& args : invocations) {
      const Outcome r = run_cli(args);
      EXPECT_EQ(r.code, 0u) << describe(args);
      EXPECT_EQ(r.err, "") << describe(args);
      EXPECT_EQ(r.out, expected) << describe(args);
      // Also ties the table's `first_line` to the text, so a changed usage line fails here even if
      // the program and library agree.
      EXPECT_TRUE(r.out.starts_with("Usage:\n  " + std::string(c.first_line) + "\n"))
          << describe(args);
    }
  }
}

// Gives the parameters 0, 1 and 2, one instance per part.
INSTANTIATE_TEST_SUITE_P(Parts, HelpTopicWords, ::testing::Range<size_t>(0, kTopicParts));

TEST_F(HelpE2e, HelpWordsAndUnknownTopics) {
  const std::string main_usage(testing::golden_main_usage());
  ASSERT_TRUE(main_usage.starts_with("vesk-browser controls "));
  struct Case {
    std::vector<std::string> args;
    std::string out;   // whole standard output
    std::string err;   // whole standard error
    uint32_t code;
  };
  // `topic` builds the exact output of a help topic; `no_topic` builds the exact error line for a
  // word without one.
  const auto topic = [](std::string_view w) { return std::string(*help::help_text(w)) + "\n"; };
  const auto no_topic = [](std::string_view w) {
    return "unsupported_command: No help topic for `" + std::string(w) +
           "`. Try `vesk-browser help`.\n";
  };
  // Topic words match in any case ("CLICK", "--Config"); an empty topic prints the main usage, but
  // a single space is refused. `--help` or `-h` after other words picks the command's topic, so
  // "tabs list --help" under `--json` prints the `tab` text, not a JSON envelope.
  const Case cases[] = {
      {{}, main_usage, "", 0},
      {{"help"}, main_usage, "", 0},
      {{"--help"}, main_usage, "", 0},
      {{"-h"}, main_usage, "", 0},
      {{"help", ""}, main_usage, "", 0},
      {{"help", "CLICK"}, topic("click"), "", 0},
      {{"help", "--Config"}, topic("config"), "", 0},
      {{"Fill", "@e1", "-h"}, topic("fill"), "", 0},
      {{"--json", "tabs", "list", "--help"}, topic("tab"), "", 0},
      {{"help", "clicks"}, "", no_topic("clicks"), 1},
      {{"help", " "}, "", no_topic(" "), 1},
      {{"help", "help"}, "", no_topic("help"), 1},
      {{"opn", "--help"}, "", no_topic("opn"), 1},
  };
  for (const Case& c : cases) {
    const Outcome r = run_cli(c.args);
    EXPECT_EQ(r.code, c.code) << describe(c.args);
    EXPECT_EQ(r.out, c.out) << describe(c.args);
    EXPECT_EQ(r.err, c.err) << describe(c.args);
  }
}

// ---- skills ------------------------------------------------------------------------------

class SkillsE2e : public CliTest {
 protected:
  // Four skill folders: `a-skill` is plain; `alpha` declares the name `beta`; `win` uses CRLF line
  // ends and a quoted description; `broken` has no description and never appears in a listing.
  void SetUp() override {
    CliTest::SetUp();
    dir_ = root() / "skills";
    write_bytes(dir_ / "a-skill" / "SKILL.md", "---\nname: a-skill\ndescription: First\n---\nA\n");
    write_bytes(dir_ / "alpha" / "SKILL.md", "---\nname: beta\ndescription: Beta skill\n---\n");
    write_bytes(dir_ / "win" / "SKILL.md",
                "---\r\nname: win\r\ndescription: \"Windows file\"\r\n---\r\nLine one\r\n"
                "Line two\r\n");
    write_bytes(dir_ / "broken" / "SKILL.md", "---\nname: broken\n\n---\n");
    // What `skills cat ..` would reach if it left the skills directory.
    write_bytes(root() / "SKILL.md", "---\nname: ..\n---\nOUTSIDE\n");
  }
  // Points the program at the fixture folder through the primary variable.
  Env with_dir() const { return {{"CORVANE_SKILLS_DIR", platform::path_to_utf8(dir_)}}; }

  fs::path dir_;
};

// Bad input gives a discarded value rather than an exception; it compares unequal to any expected
// object, so malformed output fails the check.
nlohmann::json parse_json(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

TEST_F(SkillsE2e, ListsSkillsOfTheDirectoryAsTextAndJson) {
  // An empty CORVANE_SKILLS_DIR does not count; the second variable names the directory.
  const Env env = {{"CORVANE_SKILLS_DIR", ""},
                   {"VESK_BROWSER_SKILLS_DIR", platform::path_to_utf8(dir_)}};
  Outcome r = run_cli({"skills", "list"}, env);
  EXPECT_EQ(r.code, 0u);
  // Text mode prints one "name<TAB>description" line per skill, using the declared name (`beta`,
  // not `alpha`), with the quotes taken off `win`'s description and `broken` left out.
  EXPECT_EQ(r.out, "a-skill\tFirst\nbeta\tBeta skill\nwin\tWindows file\n");
  EXPECT_EQ(r.err, "");

  r = run_cli({"skill", "--json"}, env);
  EXPECT_EQ(r.code, 0u);
  const nlohmann::json expected = {
      {"data",
       {{"skills",
         {{{"description", "First"}, {"name", "a-skill"}},
          {{"description", "Beta skill"}, {"name", "beta"}},
          {{"description", "Windows file"}, {"name", "win"}}}}}},
      {"success", true},
      {"warnings", nlohmann::json::array()}};
  EXPECT_EQ(parse_json(r.out), expected) << r.out;
}

TEST_F(SkillsE2e, CatPrintsTheDocumentWithLineFeeds) {
  // `win`'s file with every CRLF turned into LF; `cat` prints the converted text, not the raw
  // bytes.
  const std::string content = "---\nname: win\ndescription: \"Windows file\"\n---\nLine one\nLine two\n";
  Outcome r = run_cli({"skills", "cat", "win"}, with_dir());
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out, content);
  EXPECT_EQ(r.err, "");

  r = run_cli({"skills", "cat", "--json", "win"}, with_dir());
  EXPECT_EQ(r.code, 0u);
  const nlohmann::json envelope = parse_json(r.out);
  EXPECT_EQ(envelope["data"]["skill"],
            (nlohmann::json{{"content", content}, {"description", "Windows file"}, {"name", "win"}}));
  EXPECT_EQ(envelope["success"], true);
}

// `cat` accepts a skill only where the declared name equals its folder name: `beta` is listed but
// refused, and so is `alpha`. The error's list still names `beta`.
TEST_F(SkillsE2e, CatRefusesNamesItCannotFind) {
  // Declared name differs from the folder, invalid file, names outside the allowed set (the
  // parent folder's SKILL.md declares ".."), and the built-in name while a directory is set.
  for (std::string name : {"beta", "alpha", "broken", "..", ".", "a/b", "a b", "core"}) {
    const Outcome r = run_cli({"skills", "cat", name}, with_dir());
    EXPECT_EQ(r.code, 1u) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "unsupported_command: unknown skill: No skill named `" + name +
                         "`. Available skills: a-skill, beta, win.\n")
        << name;
  }

  // JSON mode: the envelope on standard output, without warnings even for ignored flags.
  const Outcome r = run_cli({"--headed", "--json", "skills", "cat", "nope"}, with_dir());
  // The error goes to standard output as the envelope, so standard error stays empty.
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(r.err, "");
  const nlohmann::json expected = {
      {"error",
       {{"code", "unsupported_command"},
        {"data", nullptr},
        {"message", "unknown skill: No skill named `nope`. Available skills: a-skill, beta, win."}}},
      {"success", false},
      {"warnings", nlohmann::json::array()}};
  EXPECT_EQ(parse_json(r.out), expected) << r.out;
}

// Without a skills directory only the built-in `core` is offered; its text has LF line ends, and
// skill names in `cat` match case-sensitively, unlike help topics.
TEST_F(SkillsE2e, BuiltInCoreSkillWithoutDirectory) {
  Outcome r = run_cli({"skills", "list"});
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out, "core\tCore vesk-browser workflow for safe Firefox automation.\n");

  r = run_cli({"skills", "cat", "core"});
  EXPECT_EQ(r.code, 0u);
  EXPECT_TRUE(r.out.starts_with(
      "---\nname: core\ndescription: Core vesk-browser workflow for safe Firefox automation.\n"
      "---\n"));
  EXPECT_EQ(r.out.find('\r'), std::string::npos);

  r = run_cli({"skills", "cat", "Core"});
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(r.err,
            "unsupported_command: unknown skill: No skill named `Core`. Available skills: core.\n");
}

// A directory that does not exist offers no skills at all, not even `core`, so the available list
// in the error is empty and prints as ": .".
TEST_F(SkillsE2e, MissingDirectoryOffersNothing) {
  const Env env = {{"CORVANE_SKILLS_DIR", platform::path_to_utf8(root() / "nowhere")}};
  Outcome r = run_cli({"skills", "list"}, env);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out, "");

  r = run_cli({"skills", "list", "--json"}, env);
  EXPECT_EQ(parse_json(r.out)["data"], (nlohmann::json{{"skills", nlohmann::json::array()}}));

  r = run_cli({"skills", "cat", "core"}, env);
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(r.err,
            "unsupported_command: unknown skill: No skill named `core`. Available skills: .\n");
}

}  // namespace
}  // namespace vesk
