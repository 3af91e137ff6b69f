/*
 * Tests merge_config_args against JSON files written into a temporary folder. Table-driven cases
 * check which flags files contribute and in what order. They also cover how optional files warn or
 * are skipped, how required files fail with the path shown as the user typed it, how the last
 * --config wins over the environment file, and how the session environment default defers to
 * anything that names a session. config_value_text is also tested directly on JSON values.
 */
#include "cli/config_args.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::cli {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// SessionEnvironmentDefault clears these before every case so one case's variables don't leak into
// the next.
constexpr const char* kSessionVars[] = {"CORVANE_SESSION_NAME", "CORVANE_PROFILE",
                                        "CORVANE_SESSION"};

// The session variables are unset while a test runs (the temporary home's environment).
class ConfigArgsTest : public vesk::testing::TempFolder {
 protected:

  // The path of a file holding `content`, or of a missing file when there is none.
  std::optional<fs::path> file(const std::string& name, std::optional<std::string> content) {
    const fs::path path = dir_ / name;
    if (content) {
      // A failed write is reported, but the path is still returned.
      EXPECT_TRUE(platform::write_file(path, *content).has_value());
    }
    return path;
  }
};

TEST_F(ConfigArgsTest, MergesFilesIntoFlags) {
  struct Case {
    std::optional<std::string> user;
    std::optional<std::string> project;
    Args args;
    Args expected;
  };
  // The expected lists show several rules. Boolean flags need a JSON true, so "true" and 1 give
  // nothing. A non-boolean headless falls through to headed. provider [] and executablePath null
  // add nothing. " m " keeps its spaces. --engine comes before --model because of config_flags'
  // call order.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {"open", "x"}, {"open", "x"}},
      {std::nullopt, R"({"json": true})", {"--json", "open"}, {"--json", "open"}},
      {std::nullopt, R"({"json": "true", "confirmInteractive": 1})", {}, {}},
      {std::nullopt, R"({"headless": false})", {}, {"--headed"}},
      {std::nullopt, R"({"headed": false})", {}, {"--headless"}},
      {std::nullopt, R"({"headless": "yes", "headed": true})", {}, {"--headed"}},
      {std::nullopt, R"({"headless": true})", {"--headed", "open"}, {"--headed", "open"}},
      {std::nullopt,
       R"({"allowedDomains": ["alpha", 5, "  ", ["beta", "gamma"]], "maxOutput": 5000,
           "model": " m ", "engine": 1.5, "provider": [], "executablePath": null})",
       {},
       {"--allowed-domains", "alpha,5,beta,gamma", "--max-output", "5000", "--engine", "1.5",
        "--model", " m "}},
      // Later files replace whole keys; keys of both survive.
      {R"({"json": true, "model": "a"})", R"({"model": "b"})", {}, {"--json", "--model", "b"}},
      // A conflicting flag counts wherever it stands, also as another flag's value.
      {std::nullopt,
       R"({"json": true, "provider": "p"})",
       {"--model", "--json", "-p", "q"},
       {"--model", "--json", "-p", "q"}},
      // The profile key goes first, and only when nothing else names a target.
      {std::nullopt,
       R"({"json": true, "profile": "Work", "sessionName": " "})",
       {"open"},
       {"--profile", "Work", "--json", "open"}},
      {std::nullopt, R"({"profile": "Work"})", {"--session-name", "a"}, {"--session-name", "a"}},
      {std::nullopt, R"({"profile": "Work", "session": "s"})", {}, {"--session", "s"}},
      {std::nullopt,
       R"({"sessionName": "a"})",
       {"--profile", "p"},
       {"--session-name", "a", "--profile", "p"}},
      {std::nullopt,
       R"({"sessionName": "a", "session": "b"})",
       {},
       {"--session-name", "a", "--session", "b"}},
      {std::nullopt,
       R"({"allowedDomains": "a", "noAllowedDomains": true, "actionPolicy": "p",
           "confirmActions": "eval", "confirmInteractive": true, "allowFileAccess": true,
           "autoConnect": true, "colorScheme": "dark", "contentBoundaries": 1,
           "unknown": "x"})",
       {},
       {"--allowed-domains", "a", "--no-allowed-domains", "--action-policy", "p",
        "--confirm-actions", "eval", "--confirm-interactive", "--allow-file-access",
        "--auto-connect", "--color-scheme", "dark", "--content-boundaries", "1"}},
  };
  for (const auto& c : cases) {
    // The user file exists only in cases that give it content; otherwise no user path is passed at
    // all, while the project path always exists as a path.
    const auto user = c.user ? file("user.json", c.user) : std::nullopt;
    auto r = merge_config_args(c.args, user, file("project.json", c.project), std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->args, c.expected) << c.project.value_or("");
    EXPECT_TRUE(r->warnings.empty());
    // Both files are removed so the next case starts with neither present.
    fs::remove(dir_ / "user.json");
    fs::remove(dir_ / "project.json");
  }
}

TEST_F(ConfigArgsTest, OptionalFilesWarnOrAreSkipped) {
  const auto user = file("user.json", R"({"model": "u"})");
  struct Case {
    std::optional<std::string> project;
    std::string warning_prefix;  // empty: no warning
  };
  // A byte-order mark or trailing text makes the project file malformed and adds a warning. Bytes
  // that aren't UTF-8 count as unreadable and are skipped without one.
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {"{\"model\": ", "ignored malformed config: "},
      {"\xef\xbb\xbf{}", "ignored malformed config: "},
      {"{} x", "ignored malformed config: "},
      {"[1]", "ignored malformed config: expected a JSON object"},
      {"\xff", ""},  // not UTF-8: unreadable, skipped silently
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "project.json");
    const auto project = file("project.json", c.project);
    auto r = merge_config_args({"open"}, user, project, std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    // The user file's model survives in every case, because a rejected project file never touches
    // the map.
    EXPECT_EQ(r->args, (Args{"--model", "u", "open"}));
    if (c.warning_prefix.empty()) {
      EXPECT_TRUE(r->warnings.empty());
      continue;
    }
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_EQ(r->warnings[0].path, *project);
    EXPECT_TRUE(r->warnings[0].message.starts_with(c.warning_prefix)) << r->warnings[0].message;
    if (c.warning_prefix.ends_with(": ")) {
      // Parse failures carry a location, so only the cases whose prefix ends in ": " look for it.
      EXPECT_NE(r->warnings[0].message.find(" at line "), std::string::npos);
    }
  }
  // A directory where a file should be is unreadable, not malformed.
  auto r = merge_config_args({}, dir_, std::nullopt, std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->warnings.empty());
}

TEST_F(ConfigArgsTest, RequiredFilesFailTheLoad) {
  const auto missing = file("missing.json", std::nullopt);
  const auto malformed = file("bad.json", "{\"a\": 1,}");
  const auto array = file("array.json", "[]");
  const auto not_utf8 = file("latin1.json", "{\"a\": \"\xe9\"}");
  const std::string shown_missing = platform::path_to_utf8(*missing);
  const auto warned = file("warned.json", "nope");

  // The optional malformed user file only warns, but the required environment path is missing, so
  // the whole load fails and the warning is lost with the result.
  auto r = merge_config_args({}, warned, std::nullopt, shown_missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().to_string().starts_with("config_not_found: could not read config " +
                                                shown_missing + ": "))
      << r.error().to_string();
  // The message keeps the OS code of the failed read at its end.
  EXPECT_TRUE(r.error().to_string().ends_with("(os error 2)")) << r.error().to_string();

  // A required file that isn't UTF-8 reports config_not_found, not config_malformed.
  r = merge_config_args({"--config", platform::path_to_utf8(*not_utf8)}, std::nullopt, std::nullopt,
                        std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().to_string().starts_with("config_not_found: could not read config "));

  r = merge_config_args({"--config", platform::path_to_utf8(*malformed)}, std::nullopt,
                        std::nullopt, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().to_string().starts_with("config_malformed: could not parse config " +
                                                platform::path_to_utf8(*malformed) + ": "));

  r = merge_config_args({}, std::nullopt, std::nullopt, platform::path_to_utf8(*array));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "config_malformed: config " + platform::path_to_utf8(*array) +
                                       " must contain a JSON object");

  // A trailing --config fails before any file is read.
  r = merge_config_args({"open", "--config"}, std::nullopt, std::nullopt, shown_missing);
  // The environment path here is also missing, yet the flag error comes first.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "--config requires a path");
}

TEST_F(ConfigArgsTest, GivenPathsAreShownAsTyped) {
  // Relative to the current folder, with the separators the user typed (also on Windows).
  struct InFolder {
    explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old); }
    // Members are initialized before the constructor body runs, so the old folder is saved before
    // it changes. The destructor restores it even when an assertion leaves the test early.
    const fs::path old = fs::current_path();
  } in_folder(dir_);
  fs::create_directories(dir_ / "ci");
  ASSERT_TRUE(platform::write_file(dir_ / "ci" / "array.json", "[]"));
  const struct {
    Args args;
    std::optional<std::string> env;
    std::string message_start;
  } cases[] = {
      {{"--config", "./ci/missing.json"}, std::nullopt,
       "config_not_found: could not read config ./ci/missing.json: "},
      {{}, "ci/missing.json", "config_not_found: could not read config ci/missing.json: "},
      {{"--config", "./ci/array.json"}, std::nullopt,
       "config_malformed: config ./ci/array.json must contain a JSON object"},
  };
  for (const auto& c : cases) {
    // The relative paths resolve against the temporary folder, while the messages keep the text
    // exactly as given.
    auto r = merge_config_args(c.args, std::nullopt, std::nullopt, c.env);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().to_string().starts_with(c.message_start)) << r.error().to_string();
  }
}

TEST_F(ConfigArgsTest, LastConfigFlagWinsAfterTheEnvironmentFile) {
  const auto env = file("env.json", R"({"model": "e", "engine": "e"})");
  const auto a = file("a.json", "not json");
  const auto b = file("b.json", R"({"model": "b"})");
  const Args args = {"--config", platform::path_to_utf8(*a), "open", "--config",
                     platform::path_to_utf8(*b)};
  auto r = merge_config_args(args, std::nullopt, std::nullopt, platform::path_to_utf8(*env));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // a.json is "not json" and required, yet it is never read because only the last --config counts.
  // b's model replaces the environment file's, the environment's engine survives, and the user's
  // words, both --config pairs included, follow unchanged.
  Args expected = {"--engine", "e", "--model", "b"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(r->args, expected);
}

TEST_F(ConfigArgsTest, SessionEnvironmentDefault) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::optional<std::string> project;
    Args args;
    Args expected;
  };
  // The cases show that the tab around "work" is trimmed. A user --profile, a configured session
  // and a configured profile each suppress the default. CORVANE_PROFILE wins over CORVANE_SESSION
  // by order, and a blank CORVANE_SESSION_NAME is passed over.
  const std::vector<Case> cases = {
      {{{"CORVANE_SESSION_NAME", " work\t"}},
       std::nullopt,
       {"open"},
       {"--session-name", "work", "open"}},
      {{{"CORVANE_SESSION_NAME", "work"}}, std::nullopt, {"--profile", "p"}, {"--profile", "p"}},
      {{{"CORVANE_SESSION_NAME", "work"}}, R"({"session": "s"})", {}, {"--session", "s"}},
      {{{"CORVANE_SESSION_NAME", "work"}}, R"({"profile": "P"})", {}, {"--profile", "P"}},
      {{{"CORVANE_PROFILE", "p"}, {"CORVANE_SESSION", "s"}},
       R"({"json": true})",
       {},
       {"--json", "--profile", "p"}},
      {{{"CORVANE_SESSION_NAME", "  "}, {"CORVANE_SESSION", "s"}},
       std::nullopt,
       {},
       {"--session", "s"}},
  };
  for (const auto& c : cases) {
    for (const char* name : kSessionVars) platform::set_env(name, std::nullopt);
    for (const auto& [name, value] : c.env) platform::set_env(name, value);
    fs::remove(dir_ / "project.json");
    const auto project = c.project ? file("project.json", c.project) : std::nullopt;
    auto r = merge_config_args(c.args, std::nullopt, project, std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->args, c.expected) << c.env.front().first;
  }
}

TEST(ConfigValueText, Values) {
  using nlohmann::json;
  EXPECT_EQ(config_value_text(json(5000)), "5000");
  EXPECT_EQ(config_value_text(json(-3)), "-3");
  // An empty inner array and a blank string both drop, leaving nothing to join.
  EXPECT_EQ(config_value_text(json::array({json::array(), " "})), std::nullopt);
  // The boolean is dropped and the doubly nested "b" is flattened into the join.
  EXPECT_EQ(config_value_text(json::array({"a", json::array({json::array({"b"})}), true, "c"})),
            "a,b,c");
  EXPECT_EQ(config_value_text(json::object({{"a", "b"}})), std::nullopt);
  // This two-byte string counts as blank, so trim_white_space trims more than ASCII spaces.
  EXPECT_EQ(config_value_text(json("\xc2\xa0")), std::nullopt);
}

}  // namespace
}  // namespace vesk::cli
