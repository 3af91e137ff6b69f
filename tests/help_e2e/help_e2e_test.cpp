// Runs the built vesk-browser as a user would for `help`, `<command> --help` and the skills
// commands, in a clean environment and working directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "help/help.h"
#include "platform/process.h"
#include "skills/skills.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  uint32_t code = 0;
  std::string out;
  std::string err;
};

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VESK_HAVE_CLI) GTEST_SKIP() << "vesk-browser is not part of this build";
    program_ = fs::absolute(VESK_BROWSER_PROGRAM);
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("vesk-help-e2e-" + std::to_string(rd()));
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  RunResult run(std::vector<std::string> args, const EnvChanges& extra = {}) {
    platform::ProcessOptions options;
    options.program = program_;
    options.args = std::move(args);
    options.cwd = root_ / "work";
    const std::string home = root_.string() + "/home";
    options.env = {{"LOCALAPPDATA", (root_ / "data").string()},
                   {"HOME", home},
                   {"USERPROFILE", home},
                   {"CORVANE_CONFIG", std::nullopt},
                   {"CORVANE_SESSION_NAME", std::nullopt},
                   {"CORVANE_PROFILE", std::nullopt},
                   {"CORVANE_SESSION", std::nullopt},
                   {"CORVANE_SKILLS_DIR", std::nullopt},
                   {"VESK_BROWSER_SKILLS_DIR", std::nullopt}};
    for (const auto& change : extra) {
      auto same = std::find_if(options.env.begin(), options.env.end(),
                               [&](const auto& e) { return e.first == change.first; });
      if (same != options.env.end()) {
        same->second = change.second;
      } else {
        options.env.push_back(change);
      }
    }
    options.std_in = platform::Stdio::null();
    options.std_out = platform::Stdio::pipe();
    options.std_err = platform::Stdio::pipe();
    Result<platform::Process> process = platform::start_process(options);
    EXPECT_TRUE(process) << (process ? "" : process.error().to_string());
    if (!process) return {};
    Result<platform::ProcessOutput> output = process->read_output();
    Result<std::optional<uint32_t>> code = process->wait(60000);
    EXPECT_TRUE(output && code && *code);
    if (!output || !code || !*code) return {};
    return RunResult{**code, std::move(output->out), std::move(output->err)};
  }

  fs::path program_;
  fs::path root_;
};

std::string describe(const std::vector<std::string>& args) {
  std::string text = "vesk-browser";
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

// ---- help --------------------------------------------------------------------------------

using HelpE2e = CliTest;

TEST_F(HelpE2e, EveryTopicWordPrintsItsText) {
  struct Case {
    std::string_view word;
    std::string_view first_line;
    bool via_flag;  // `<word> --help` reaches the topic
  };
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
  for (const Case& c : cases) {
    const std::string word(c.word);
    const std::string expected = std::string(*help::help_text(word)) + "\n";
    std::vector<std::vector<std::string>> invocations = {{"help", word}};
    if (c.via_flag) invocations.push_back({word, "--help"});
    for (const std::vector<std::string>& args : invocations) {
      const RunResult r = run(args);
      EXPECT_EQ(r.code, 0u) << describe(args);
      EXPECT_EQ(r.err, "") << describe(args);
      EXPECT_EQ(r.out, expected) << describe(args);
      EXPECT_TRUE(r.out.starts_with("Usage:\n  " + std::string(c.first_line) + "\n"))
          << describe(args);
    }
  }
}

TEST_F(HelpE2e, HelpWordsAndUnknownTopics) {
  const std::string main_usage = std::string(help::main_usage_text()) + "\n";
  ASSERT_TRUE(main_usage.starts_with("vesk-browser controls "));
  struct Case {
    std::vector<std::string> args;
    std::string out;   // whole standard output
    std::string err;   // whole standard error
    uint32_t code;
  };
  const auto topic = [](std::string_view w) { return std::string(*help::help_text(w)) + "\n"; };
  const auto no_topic = [](std::string_view w) {
    return "unsupported_command: No help topic for `" + std::string(w) +
           "`. Try `vesk-browser help`.\n";
  };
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
    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, c.code) << describe(c.args);
    EXPECT_EQ(r.out, c.out) << describe(c.args);
    EXPECT_EQ(r.err, c.err) << describe(c.args);
  }
}

// ---- skills ------------------------------------------------------------------------------

class SkillsE2e : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped()) return;
    dir_ = root_ / "skills";
    write_bytes(dir_ / "a-skill" / "SKILL.md", "---\nname: a-skill\ndescription: First\n---\nA\n");
    write_bytes(dir_ / "alpha" / "SKILL.md", "---\nname: beta\ndescription: Beta skill\n---\n");
    write_bytes(dir_ / "win" / "SKILL.md",
                "---\r\nname: win\r\ndescription: \"Windows file\"\r\n---\r\nLine one\r\n"
                "Line two\r\n");
    write_bytes(dir_ / "broken" / "SKILL.md", "---\nname: broken\n\n---\n");
    // What `skills cat ..` would reach if it left the skills directory.
    write_bytes(root_ / "SKILL.md", "---\nname: ..\n---\nOUTSIDE\n");
  }
  EnvChanges with_dir() const { return {{"CORVANE_SKILLS_DIR", dir_.string()}}; }

  fs::path dir_;
};

nlohmann::json parse_json(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

TEST_F(SkillsE2e, ListsSkillsOfTheDirectoryAsTextAndJson) {
  // An empty CORVANE_SKILLS_DIR does not count; the second variable names the directory.
  const EnvChanges env = {{"CORVANE_SKILLS_DIR", ""}, {"VESK_BROWSER_SKILLS_DIR", dir_.string()}};
  RunResult r = run({"skills", "list"}, env);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out, "a-skill\tFirst\nbeta\tBeta skill\nwin\tWindows file\n");
  EXPECT_EQ(r.err, "");

  r = run({"skill", "--json"}, env);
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
  const std::string content = "---\nname: win\ndescription: \"Windows file\"\n---\nLine one\nLine two\n";
  RunResult r = run({"skills", "cat", "win"}, with_dir());
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out, content);
  EXPECT_EQ(r.err, "");

  r = run({"skills", "cat", "--json", "win"}, with_dir());
  EXPECT_EQ(r.code, 0u);
  const nlohmann::json envelope = parse_json(r.out);
  EXPECT_EQ(envelope["data"]["skill"],
            (nlohmann::json{{"content", content}, {"description", "Windows file"}, {"name", "win"}}));
  EXPECT_EQ(envelope["success"], true);
}

TEST_F(SkillsE2e, CatRefusesNamesItCannotFind) {
  // Declared name differs from the folder, invalid file, names outside the allowed set (the
  // parent folder's SKILL.md declares ".."), and the built-in name while a directory is set.
  for (std::string name : {"beta", "alpha", "broken", "..", ".", "a/b", "a b", "core"}) {
    const RunResult r = run({"skills", "cat", name}, with_dir());
    EXPECT_EQ(r.code, 1u) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "unsupported_command: unknown skill: No skill named `" + name +
                         "`. Available skills: a-skill, beta, win.\n")
        << name;
  }

  // JSON mode: the envelope on standard output, without warnings even for ignored flags.
  const RunResult r = run({"--headed", "--json", "skills", "cat", "nope"}, with_dir());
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

TEST_F(SkillsE2e, BuiltInCoreSkillWithoutDirectory) {
  RunResult r = run({"skills", "list"});
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out, "core\tCore vesk-browser workflow for safe Firefox automation.\n");

  r = run({"skills", "cat", "core"});
  EXPECT_EQ(r.code, 0u);
  EXPECT_TRUE(r.out.starts_with(
      "---\nname: core\ndescription: Core vesk-browser workflow for safe Firefox automation.\n"
      "---\n"));
  EXPECT_EQ(r.out.find('\r'), std::string::npos);

  r = run({"skills", "cat", "Core"});
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(r.err,
            "unsupported_command: unknown skill: No skill named `Core`. Available skills: core.\n");
}

TEST_F(SkillsE2e, MissingDirectoryOffersNothing) {
  const EnvChanges env = {{"CORVANE_SKILLS_DIR", (root_ / "nowhere").string()}};
  RunResult r = run({"skills", "list"}, env);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.out, "");

  r = run({"skills", "list", "--json"}, env);
  EXPECT_EQ(parse_json(r.out)["data"], (nlohmann::json{{"skills", nlohmann::json::array()}}));

  r = run({"skills", "cat", "core"}, env);
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(r.err,
            "unsupported_command: unknown skill: No skill named `core`. Available skills: .\n");
}

}  // namespace
}  // namespace vesk
