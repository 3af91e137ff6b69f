// End-to-end runs of vesk-browser: a temporary home, working directory and LOCALAPPDATA, a table
// of command lines, and the exact standard output, standard error and exit code of each.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "help/help.h"
#include "platform/platform.h"
#include "support/golden.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::Outcome;

struct File {
  std::string path;  // relative to the temporary root; the working directory is "work"
  std::string content;
};

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<File> files;
  Env env;
  // Expected texts. "{any}" matches any run of characters; "{usage}\n" stands for the golden
  // main usage output, and "{help:TOPIC}", "{cwd}" and "{sep}" for a topic text, the working
  // directory and the path separator.
  std::string out;
  std::string err;
  uint32_t code;
};

// True when `text` matches `pattern`, whose "{any}" parts match any text.
bool matches(std::string_view text, std::string_view pattern) {
  constexpr std::string_view kAny = "{any}";
  const size_t first = pattern.find(kAny);
  if (first == std::string_view::npos) return text == pattern;
  if (!text.starts_with(pattern.substr(0, first))) return false;
  size_t at = first;
  std::string_view rest = pattern.substr(first + kAny.size());
  for (;;) {
    const size_t next = rest.find(kAny);
    if (next == std::string_view::npos) {
      return text.size() - at >= rest.size() && text.ends_with(rest);
    }
    const size_t found = text.find(rest.substr(0, next), at);
    if (found == std::string_view::npos) return false;
    at = found + next;
    rest = rest.substr(next + kAny.size());
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

class CliE2eTest : public testing::TempHome {
 protected:
  std::string expand(std::string pattern) const {
    replace_all(pattern, "{usage}\n", testing::golden_main_usage());
    for (size_t at = pattern.find("{help:"); at != std::string::npos; at = pattern.find("{help:")) {
      const size_t end = pattern.find('}', at);
      const std::string topic = pattern.substr(at + 6, end - at - 6);
      pattern.replace(at, end - at + 1, help::help_text(topic).value());
    }
    replace_all(pattern, "{cwd}", platform::path_to_utf8(work()));
    replace_all(pattern, "{sep}", platform::path_to_utf8(fs::path("a") / "b").substr(1, 1));
    return pattern;
  }

  // A search path without a Firefox; discovery still finds one in the machine's install
  // folders, and the cases that need none are then left out.
  Env no_firefox_on_path() const { return {{"PATH", platform::path_to_utf8(root() / "no-firefox")}}; }

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    if ((c.out + c.err).find("could not discover Firefox") != std::string::npos &&
        testing::installed_firefox()) {
      return;
    }
    for (const File& f : c.files) {
      fs::create_directories((root() / f.path).parent_path());
      ASSERT_TRUE(platform::write_file(root() / f.path, f.content).has_value());
    }
    const Outcome got = run_cli(c.args, c.env);
    const std::string out = expand(c.out);
    const std::string err = expand(c.err);
    EXPECT_TRUE(matches(got.out, out)) << "stdout:\n" << got.out << "\nexpected:\n" << out;
    EXPECT_TRUE(matches(got.err, err)) << "stderr:\n" << got.err << "\nexpected:\n" << err;
    EXPECT_EQ(got.code, c.code);
    for (const File& f : c.files) fs::remove(root() / f.path);
  }
};

TEST_F(CliE2eTest, HelpAndUsage) {
  // clang-format off
  const std::vector<Case> cases = {
      {"no arguments", {}, {}, {}, "{usage}\n", "", 0},
      {"help word", {"help"}, {}, {}, "{usage}\n", "", 0},
      {"topic in capitals", {"help", "CLICK"}, {}, {}, "{help:click}\n", "", 0},
      {"-h after a command", {"fill", "@e1", "-h"}, {}, {}, "{help:fill}\n", "", 0},
      {"--help after global flags", {"--json", "status", "--help"}, {}, {}, "{help:status}\n", "",
       0},
      {"unknown topic", {"--json", "help", "nope"}, {}, {}, "",
       "unsupported_command: No help topic for `nope`. Try `vesk-browser help`.\n", 1},
      {"unknown topic is redacted", {"help", "password=hunter2"}, {}, {}, "",
       "unsupported_command: No help topic for `password=[REDACTED]`. Try `vesk-browser help`.\n",
       1},
      {"non-ASCII topic", {"help", "\xc3\x84rger"}, {}, {}, "",
       "unsupported_command: No help topic for `\xc3\x84rger`. Try `vesk-browser help`.\n", 1},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

TEST_F(CliE2eTest, UnavailableAndUnrecognisedCommands) {
  const std::string not_implemented =
      "This documented corvane command is parsed by vesk-browser but is not implemented on the "
      "Firefox WebExtension backend yet: pdf";
  // clang-format off
  const std::vector<Case> cases = {
      {"suggestion", {"opn", "x"}, {}, {}, "",
       "unsupported_command: Unsupported command: opn. Did you mean `open`? Try `vesk-browser "
       "help open`.\n", 1},
      {"no suggestion", {"OPEN"}, {}, {}, "",
       "unsupported_command: Unsupported command: OPEN. Try `vesk-browser help` for supported "
       "commands.\n", 1},
      {"refusal envelope", {"--json", "--headed", "stat"}, {}, {},
       R"({
  "error": {
    "code": "unsupported_command",
    "data": {
      "command": "stat",
      "suggestions": [
        "status",
        "set",
        "state"
      ]
    },
    "message": "Unsupported command: stat. Did you mean `status` or `set` or `state`? Try `vesk-browser help status`."
  },
  "success": false,
  "warnings": [
    {
      "code": "IGNORED_GLOBAL_FLAG",
      "feature": "--headed",
      "message": "--headed is accepted for corvane CLI compatibility but is not applied to the current Firefox WebExtension session."
    }
  ]
}
)", "", 1},
      {"unavailable", {"--headless", "pdf", "out.pdf"}, {}, {},
       "NotAvailableError: " + not_implemented + "\n", "", 78},
      {"unavailable envelope", {"--json", "pdf"}, {}, {},
       R"({
  "error": {
    "code": "NotAvailableError",
    "data": {
      "compatibility": "not_available",
      "feature": "pdf"
    },
    "message": ")" +
           not_implemented + R"("
  },
  "success": false,
  "warnings": []
}
)", "", 78},
      {"doctor --fix", {"doctor", "--fix", "--json"}, {}, {},
       R"({
  "error": {
    "code": "NotAvailableError",
    "data": {
      "compatibility": "not_available",
      "feature": "doctor --fix"
    },
    "message": "`doctor --fix` is not implemented yet; run `vesk-browser setup` or rebuild the extension manually based on doctor output."
  },
  "success": false,
  "warnings": []
}
)", "", 78},
      {"known word, no session, no Firefox to launch", {"--json", "scrollintoview", "@e1"},
       {}, no_firefox_on_path(),
       R"({
  "error": {
    "code": "browser_launch_failed",
    "data": {
      "phase": "launch"
    },
    "message": "could not discover Firefox; pass --firefox-path <path>"
  },
  "success": false,
  "warnings": []
}
)", "", 1},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

TEST_F(CliE2eTest, ArgumentErrorsArePlainText) {
  const File malformed{"work/corvane.json", "{"};
  // clang-format off
  const std::vector<Case> cases = {
      {"colour scheme without value", {"--color-scheme"}, {}, {}, "",
       "--color-scheme requires a value\n", 1},
      {"colour scheme outside the three", {"--json", "--color-scheme", "dim", "open"}, {}, {}, "",
       "--color-scheme must be dark, light, or auto\n", 1},
      {"colour scheme after the command word", {"fill", "--color-scheme", "dim", "-h"}, {}, {},
       "{help:fill}\n", "", 0},
      {"parse error in JSON mode drops config warnings", {"--json", "--session"}, {malformed}, {},
       "", "--session requires a value\n", 1},
      {"grammar error", {"setup", "--json"}, {}, {}, "", "unsupported setup option: --json\n", 1},
      {"setup --windows", {"setup", "--windows"}, {}, no_firefox_on_path(), "",
       "Warning: `setup --windows` is deprecated; use `vesk-browser setup`.\n"
       "could not discover Firefox; pass --firefox-path <path>\n", 1},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

TEST_F(CliE2eTest, ConfigurationFilesAndEnvironment) {
  const File malformed{"work/corvane.json", "{\"json\": tru}"};
  const File user_json{"home/.corvane/config.json", R"({"json": true})"};
  const auto user_scheme = [](const char* s) {
    return File{"home/.corvane/config.json", std::string(R"({"colorScheme": ")") + s + "\"}"};
  };
  const auto project_scheme = [](const char* s) {
    return File{"work/corvane.json", std::string(R"({"colorScheme": ")") + s + "\"}"};
  };
  const File env_dim{"work/env.json", R"({"colorScheme": "dim"})"};
  const File flag_dark{"work/flag.json", R"({"colorScheme": "dark"})"};
  const std::string scheme_error = "--color-scheme must be dark, light, or auto\n";
  // "help" succeeds whatever later handlers do, so it shows that the merged list parsed.
  const std::string usage = "{usage}\n";
  // clang-format off
  const std::vector<Case> cases = {
      {"malformed project file warns before a local command", {"help", "click"}, {malformed}, {},
       "{help:click}\n", "warning: ignored malformed config: {any} ({cwd}{sep}corvane.json)\n", 0},
      {"warnings dropped when a browser command fails", {"opn"}, {malformed}, {}, "",
       "unsupported_command: Unsupported command: opn. Did you mean `open`? Try `vesk-browser "
       "help open`.\n", 1},
      {"user file json key", {"opn"}, {user_json}, {},
       "{\n  \"error\": {\n    \"code\": \"unsupported_command\",{any}", "", 1},
      {"project overrides user", {"help"}, {user_scheme("dim"), project_scheme("dark")}, {}, usage,
       "", 0},
      {"project value applies", {"help"}, {user_scheme("dark"), project_scheme("dim")}, {}, "",
       scheme_error, 1},
      {"CORVANE_CONFIG overrides project", {"help"}, {project_scheme("dark"), env_dim},
       {{"CORVANE_CONFIG", " env.json "}}, "", scheme_error, 1},
      {"--config overrides CORVANE_CONFIG", {"--config", "flag.json", "help"}, {env_dim, flag_dark},
       {{"CORVANE_CONFIG", "env.json"}}, usage, "", 0},
      {"flags override files", {"--color-scheme", "dark", "help"}, {project_scheme("dim")}, {},
       usage, "", 0},
      {"missing CORVANE_CONFIG", {"help"}, {}, {{"CORVANE_CONFIG", "missing.json"}}, "",
       "config_not_found: could not read config missing.json: {any} (os error 2)\n", 1},
      {"--config not an object", {"--config", "bad.json", "help"}, {{"work/bad.json", "[1]"}}, {},
       "", "config_malformed: config bad.json must contain a JSON object\n", 1},
      {"given paths are shown as typed", {"--config", "./ci/bad.json", "help"},
       {{"work/ci/bad.json", "[1]"}}, {}, "",
       "config_malformed: config ./ci/bad.json must contain a JSON object\n", 1},
      {"CORVANE_CONFIG shown as typed", {"help"}, {}, {{"CORVANE_CONFIG", " ci/none.json "}}, "",
       "config_not_found: could not read config ci/none.json: {any} (os error {any})\n", 1},
      {"trailing --config", {"help", "--config"}, {}, {}, "", "--config requires a path\n", 1},
      {"conflicting keys are judged by the parser", {"help"},
       {{"work/corvane.json", R"({"allowedDomains": "a", "noAllowedDomains": true})"}}, {}, "",
       "invalid_args: cannot use --allowed-domains and --no-allowed-domains together\n", 1},
      {"a flag on the command line suppresses both keys", {"--allowed-domains", "b", "help"},
       {{"work/corvane.json", R"({"allowedDomains": "a", "noAllowedDomains": true})"}}, {}, usage,
       "", 0},
      {"environment session default", {"help"}, {}, {{"CORVANE_PROFILE", ".."}}, "",
       "invalid_args: profile name must be a simple managed profile name, not a path\n", 1},
      {"CORVANE_SESSION_NAME comes first", {"help"}, {},
       {{"CORVANE_PROFILE", ".."}, {"CORVANE_SESSION_NAME", "work"}}, usage, "", 0},
      {"configuration target beats the environment", {"help"},
       {{"work/corvane.json", R"({"profile": "Work"})"}}, {{"CORVANE_PROFILE", ".."}}, usage, "",
       0},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

TEST_F(CliE2eTest, ArgumentsThatAreNotUnicodeAreRefused) {
  if (platform::path_to_utf8(fs::path("a") / "b") == "a\\b") {
    GTEST_SKIP() << "Windows passes arguments as UTF-16; undecodable bytes cannot be given";
  }
  const Outcome got = run_cli({"help", "\xff"});
  EXPECT_EQ(got.out, "");
  EXPECT_NE(got.err.find("not valid Unicode"), std::string::npos) << got.err;
  EXPECT_EQ(got.code, 1u);
}

}  // namespace
}  // namespace vesk
