// End-to-end runs of vesk-browser: a temporary home, working directory and LOCALAPPDATA, a table
// of command lines, and the exact standard output, standard error and exit code of each.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "help/help.h"
#include "platform/platform.h"
#include "session/session_info.h"
#include "support/golden.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Env;
using testing::Outcome;
using Words = std::vector<std::string>;

// A file written under the temporary root before a case runs and removed after it; check writes
// the result of made when it is set, else content.
struct File {
  std::string path;  // relative to the temporary root; the working directory is "work"
  std::string content;
  // When set, the content is made as the file is written (a session file then has a fresh
  // heartbeat, however long the cases before took).
  std::function<std::string()> made = {};
};

// One run of the program: args are passed as given, files are written first, env is passed to
// run_cli, and out, err and code are compared with what the run produced.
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
  // Compared exactly; the tables below expect 0 for help, 1 for most text-mode errors, 2 for the
  // policy steps' JSON error envelopes, 75 for a stop for confirmation and 78 for an unavailable
  // feature.
  uint32_t code;
};

// True when `text` matches `pattern`, whose "{any}" parts match any text.
bool matches(std::string_view text, std::string_view pattern) {
  constexpr std::string_view kAny = "{any}";
  const size_t first = pattern.find(kAny);
  // Without any {any} the comparison is exact, final newline included.
  if (first == std::string_view::npos) return text == pattern;
  // The part before the first {any} must be a prefix of the text, and at then marks how far the
  // text has been matched.
  if (!text.starts_with(pattern.substr(0, first))) return false;
  size_t at = first;
  std::string_view rest = pattern.substr(first + kAny.size());
  for (;;) {
    const size_t next = rest.find(kAny);
    if (next == std::string_view::npos) {
      // The last part must be a suffix that does not reach back into text already matched: pattern
      // "ab{any}b" against "ab" leaves 0 characters after at 2, fewer than the 1 the part needs,
      // so it fails although "ab" ends with "b".
      return text.size() - at >= rest.size() && text.ends_with(rest);
    }
    // Each middle part is taken at its leftmost occurrence at or after at, which keeps parts in
    // order and apart; for pattern "a{any}b{any}c" and text "axbyc", "b" is found at 2, at becomes
    // 3, and the last part "c" is then checked as a suffix.
    const size_t found = text.find(rest.substr(0, next), at);
    if (found == std::string_view::npos) return false;
    at = found + next;
    rest = rest.substr(next + kAny.size());
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes just past the inserted text, so a replacement that itself contains from is
  // not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Runs the program in the fixture's temporary home, with work() as working directory, and compares
// each case.
class CliE2eTest : public testing::TempHome {
 protected:
  // Fills in the placeholders in order: {usage}\n with the golden usage, each {help:TOPIC} with
  // that topic's help text, then {cwd} and {sep}.
  std::string expand(std::string pattern) const {
    replace_all(pattern, "{usage}\n", testing::golden_main_usage());
    // Each pass searches from the start again, since the replaced text moves everything after it.
    for (size_t at = pattern.find("{help:"); at != std::string::npos; at = pattern.find("{help:")) {
      const size_t end = pattern.find('}', at);
      // The topic lies between the six characters of "{help:" and the closing brace:
      // "{help:click}" at 0 has its brace at 11, gives topic "click" of 5 characters, and the
      // replacement spans all 12 characters.
      const std::string topic = pattern.substr(at + 6, end - at - 6);
      pattern.replace(at, end - at + 1, help::help_text(topic).value());
    }
    replace_all(pattern, "{cwd}", platform::path_to_utf8(work()));
    // The separator is the middle character of the path a/b as the platform writes it: "a/b" gives
    // "/" and "a\b" gives "\".
    replace_all(pattern, "{sep}", platform::path_to_utf8(fs::path("a") / "b").substr(1, 1));
    return pattern;
  }

  // A search path without a Firefox; discovery still finds one in the machine's install
  // folders, and the cases that need none are then left out.
  Env no_firefox_on_path() const { return {{"PATH", platform::path_to_utf8(root() / "no-firefox")}}; }

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    // A case that expects discovery to fail cannot pass where a Firefox is installed, so it is
    // skipped there without running.
    if ((c.out + c.err).find("could not discover Firefox") != std::string::npos &&
        testing::installed_firefox()) {
      return;
    }
    for (const File& f : c.files) {
      // Parent directories are created so paths such as home/.corvane/config.json can be written
      // into an empty root; made is called at this moment.
      fs::create_directories((root() / f.path).parent_path());
      ASSERT_TRUE(platform::write_file(root() / f.path, f.made ? f.made() : f.content).has_value());
    }
    const Outcome got = run_cli(c.args, c.env);
    // Expected texts are expanded per case, so {cwd} and help topics come from this fixture's
    // working directory and the built help text.
    const std::string out = expand(c.out);
    const std::string err = expand(c.err);
    EXPECT_TRUE(matches(got.out, out)) << "stdout:\n" << got.out << "\nexpected:\n" << out;
    EXPECT_TRUE(matches(got.err, err)) << "stderr:\n" << got.err << "\nexpected:\n" << err;
    EXPECT_EQ(got.code, c.code);
    // Files are removed after each case so later cases in the same table start without them;
    // created directories stay.
    for (const File& f : c.files) fs::remove(root() / f.path);
  }
};

// Help is printed on standard output with exit 0, topic names are matched without regard to case,
// and -h or --help after a command shows that command's help. An unknown topic exits 1 with its
// text echoed as given, except that the value after password= is replaced by [REDACTED].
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
  // Message shared by the text case, where it goes to standard output after "NotAvailableError: ",
  // and the JSON envelope; both exit 78.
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

// Flag errors are plain text on standard error with exit 1 even under --json; a bad --color-scheme
// value after the command word does not stop -h from printing that command's help, and a parse
// error leaves out the malformed config's warning.
TEST_F(CliE2eTest, ArgumentErrorsArePlainText) {
  // A project config that is not valid JSON; the only case using it expects no warning.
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

// Shows the precedence user file, project file, CORVANE_CONFIG, --config, flags, by giving the
// losing and winning sources the valid "dark" and the invalid "dim": usage with exit 0 means
// "dark" won, scheme_error means "dim" did.
TEST_F(CliE2eTest, ConfigurationFilesAndEnvironment) {
  const File malformed{"work/corvane.json", "{\"json\": tru}"};
  const File user_json{"home/.corvane/config.json", R"({"json": true})"};
  // Both lambdas make a config with only colorScheme, at the user's home path and at the project
  // path in the working directory.
  const auto user_scheme = [](const char* s) {
    return File{"home/.corvane/config.json", std::string(R"({"colorScheme": ")") + s + "\"}"};
  };
  const auto project_scheme = [](const char* s) {
    return File{"work/corvane.json", std::string(R"({"colorScheme": ")") + s + "\"}"};
  };
  // Named by CORVANE_CONFIG or --config in the cases, relative to the working directory.
  const File env_dim{"work/env.json", R"({"colorScheme": "dim"})"};
  const File flag_dark{"work/flag.json", R"({"colorScheme": "dark"})"};
  // Seen when "dim" wins; the cases with a spaced CORVANE_CONFIG show the value is trimmed before
  // use and in messages.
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

// The policy steps of the commands that run them, each case with two faults of which only the
// earlier step's is reported: a bad allowlist, a bad action policy file, a refused URL, a denied
// category, a bad confirmation setting, a command's own fault and a refusal at the prompt.
const File kBadPolicy{"work/bad.json", R"({"confirm": true})"};
// Denies every category, so any command stops at the action policy step with its own category,
// such as navigate for open.
const File kDenyAll{"work/deny.json", R"({"default": "deny"})"};
// Denies only the state category, for the load that --state runs before its command.
const File kDenyState{"work/deny-state.json", R"({"deny": ["state"]})"};
const File kStateFile{"work/app.json",
                      R"({"schemaVersion": 1, "tool": "vesk-browser", "kind": "active-origin-state",
  "createdAt": 1700000000000,
  "source": {"url": "https://app.test/dash", "origin": "https://app.test", "sessionId": "s"},
  "cookies": [], "localStorage": {}, "sessionStorage": {}})"};
const File kUploadFile{"work/a.txt", "one"};
// An existing destination, which download refuses once the action policy allows it.
const File kExisting{"work/exists.bin", "x"};

// What --allowed-domains "," yields; the message names the variable although the value came from
// the flag.
const std::string kBadAllowlist =
    "invalid_args: CORVANE_ALLOWED_DOMAINS contains an empty domain pattern";
// The action policy file's answer to its unsupported confirm key.
const std::string kBadPolicyFile =
    "invalid_args: policy-file `confirm` is not supported; confirmation will be implemented "
    "through `--confirm-actions`";
const std::string kBadConfirm = "invalid_args: unknown confirmation action category `bogus`";
const std::string kOutside =
    "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";

// The text of a denial for a category, used both as a text line and as an envelope message.
std::string denied(const std::string& category) {
  return "ActionPolicyError: action category `" + category + "` is denied by the active action "
         "policy";
}
std::string not_approved(const std::string& category) {
  return "ConfirmationDenied: action category `" + category + "` was not approved";
}

const json kIgnoredHeaded = {{"code", "IGNORED_GLOBAL_FLAG"},
                             {"feature", "--headed"},
                             {"message",
                              "--headed is accepted for corvane CLI compatibility but is not "
                              "applied to the current Firefox WebExtension session."}};
const json kDomainOverridden = {
    {"code", "DOMAIN_POLICY_OVERRIDDEN"},
    {"feature", "domain allowlist"},
    {"message",
     "`--no-allowed-domains` skipped the allowlist set by CORVANE_ALLOWED_DOMAINS; this is a "
     "cooperative operator override, not a sandbox boundary."}};
const json kStateOverridden = {
    {"code", "STATE_POLICY_OVERRIDDEN"},
    {"feature", "state load"},
    {"message",
     "`--no-require-inspected` skipped the receipt requirement set by "
     "VESK_BROWSER_REQUIRE_INSPECTED_STATE; this is a cooperative operator override, not a "
     "sandbox boundary."}};

// The text-mode line of a warning object.
std::string warning_line(const json& warning) {
  // Starts with a newline so warnings follow the error on lines of their own; the case adds the
  // single final newline.
  return "\nWarning [" + warning["code"].get<std::string>() +
         "]: " + warning["message"].get<std::string>();
}

// The JSON error envelope of a local error, with its final newline.
std::string envelope(const std::string& code, const std::string& message,
                     const std::vector<json>& warnings) {
  // Only invalid_args is a parse-phase error here; other codes get the policy phase, so the upload
  // case's session error with phase "session" is written out in full.
  const std::string phase = code == "invalid_args" ? "parse" : "policy";
  // nlohmann::json keeps object keys sorted, so dump(2) lists error, success and warnings, and
  // code, data, message, in that order, matching the program's output byte for byte.
  return json{{"error", {{"code", code}, {"data", {{"phase", phase}}}, {"message", message}}},
              {"success", false},
              {"warnings", json(warnings)}}
             .dump(2) +
         "\n";
}

// `--no-allowed-domains` over a valid variable: the override warning, which the policy steps'
// reports carry only where said.
const Env kOverridden = {{"CORVANE_ALLOWED_DOMAINS", "a.test"}};
// Confirmation is asked for interactively; in these runs every case that sets it expects
// ConfirmationDenied, so the answer is a refusal.
const Env kInteractive = {{"CORVANE_CONFIRM_INTERACTIVE", "1"}};

// Each case pairs a fault with a later one to show the order: command word, allowlist, the
// command's URL, action policy, confirmation settings, prompt. Under --no-allowed-domains with the
// variable set, the denial carries no override warning, and in batch the first command's category,
// get, is the one denied.
TEST_F(CliE2eTest, PolicyStepsOfABrowserCommand) {
  // clang-format off
  const std::vector<Case> cases = {
      {"unrecognised word before the allowlist", {"--allowed-domains", ",", "opn"}, {}, {}, "",
       "unsupported_command: Unsupported command: opn. Did you mean `open`? Try `vesk-browser "
       "help open`.\n", 1},
      {"allowlist before the action policy",
       {"--allowed-domains", ",", "--action-policy", "bad.json", "open", "https://evil.test/"},
       {kBadPolicy}, {}, "", kBadAllowlist + "\n", 1},
      {"URL before the action policy",
       {"--allowed-domains", "example.com", "--action-policy", "bad.json", "open",
        "https://evil.test/"}, {kBadPolicy}, {}, "", kOutside + "\n", 1},
      {"action policy before the confirmation settings",
       {"--action-policy", "bad.json", "--confirm-actions", "bogus", "open", "https://a.test/"},
       {kBadPolicy}, {}, "", kBadPolicyFile + "\n", 1},
      {"denial before the confirmation settings, without the allowlist's warning",
       {"--no-allowed-domains", "--action-policy", "deny.json", "--confirm-actions", "bogus",
        "open", "https://a.test/"}, {kDenyAll}, kOverridden, "", denied("navigate") + "\n", 1},
      {"denial in JSON",
       {"--json", "--headed", "--no-allowed-domains", "--action-policy", "deny.json", "batch",
        "get title", "open https://a.test/"}, {kDenyAll}, kOverridden,
       envelope("ActionPolicyError", denied("get"), {kIgnoredHeaded}), "", 2},
      {"confirmation settings in JSON",
       {"--json", "--headed", "--confirm-actions", "bogus", "open", "https://a.test/"}, {}, {},
       envelope("invalid_args", kBadConfirm, {kIgnoredHeaded}), "", 2},
      {"refusal at the prompt is reported",
       {"--json", "--confirm-actions", "navigate", "open", "https://a.test/"}, {}, kInteractive,
       envelope("ConfirmationDenied", not_approved("navigate"), {}), "", 2},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

// Launch checks its start URL before the allowlist and reports denials, refusals and the stop for
// confirmation as text even under --json; the stop exits 75 with the confirmation id and a deny
// command line.
TEST_F(CliE2eTest, PolicyStepsOfALaunch) {
  // clang-format off
  const std::vector<Case> cases = {
      {"start URL before the allowlist", {"--allowed-domains", ",", "launch", "--url", "-x"}, {},
       {}, "", "invalid_args: start URL `-x` begins with `-` and would be read as an option\n", 1},
      {"allowlist before the action policy",
       {"--allowed-domains", ",", "--action-policy", "bad.json", "launch", "--url",
        "https://evil.test/"}, {kBadPolicy}, {}, "", kBadAllowlist + "\n", 1},
      {"URL before the action policy",
       {"--allowed-domains", "example.com", "--action-policy", "bad.json", "launch", "--url",
        "https://evil.test/"}, {kBadPolicy}, {}, "", kOutside + "\n", 1},
      {"action policy before the confirmation settings",
       {"--action-policy", "bad.json", "--confirm-actions", "bogus", "launch", "--url",
        "https://a.test/"}, {kBadPolicy}, {}, "", kBadPolicyFile + "\n", 1},
      {"denial in text whatever the mode, without the allowlist's warning",
       {"--json", "--no-allowed-domains", "--action-policy", "deny.json", "--confirm-actions",
        "bogus", "launch", "--url", "https://a.test/"}, {kDenyAll}, kOverridden, "",
       denied("navigate") + "\n", 1},
      {"refusal at the prompt in text",
       {"--json", "--confirm-actions", "navigate", "launch", "--url", "https://a.test/"}, {},
       kInteractive, "", not_approved("navigate") + "\n", 1},
      {"stop for confirmation in text",
       {"--json", "--headed", "--confirm-actions", "navigate", "launch", "--url",
        "https://a.test/"}, {}, {},
       "ConfirmationRequired: action category `navigate` requires approval\nconfirmationId: "
       "{any}\ndeny: vesk-browser deny {any}\n", "", 75},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

// State save keeps the order allowlist, action policy, confirmation settings; a denial gets a JSON
// envelope, but a refusal at the prompt comes back as text with exit 1 under --json too.
TEST_F(CliE2eTest, PolicyStepsOfAStateSave) {
  const Words save = {"state", "save", "out.json"};
  // Puts the flags before the words "state save out.json", keeping global flags ahead of the
  // command.
  const auto with = [&](Words flags) {
    flags.insert(flags.end(), save.begin(), save.end());
    return flags;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"allowlist before the action policy",
       with({"--allowed-domains", ",", "--action-policy", "bad.json"}), {kBadPolicy}, {}, "",
       kBadAllowlist + "\n", 1},
      {"action policy before the confirmation settings",
       with({"--action-policy", "bad.json", "--confirm-actions", "bogus"}), {kBadPolicy}, {}, "",
       kBadPolicyFile + "\n", 1},
      {"denial before the confirmation settings, without the allowlist's warning",
       with({"--json", "--headed", "--no-allowed-domains", "--action-policy", "deny.json",
             "--confirm-actions", "bogus"}), {kDenyAll}, kOverridden,
       envelope("ActionPolicyError", denied("state"), {kIgnoredHeaded}), "", 2},
      {"refusal at the prompt is left to the entry, also in JSON",
       with({"--json", "--confirm-actions", "state"}), {}, kInteractive, "",
       not_approved("state") + "\n", 1},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

// A load checks the inspected-state variable, the allowlist, the action policy file, the file's
// reading, the saved page against the allowlist, the denial, then the confirmation settings.
TEST_F(CliE2eTest, PolicyStepsOfAStateLoad) {
  // Both variables set, so --no-allowed-domains and --no-require-inspected each add their override
  // warning: in text the state one comes first, then the domain one.
  const Env overridden = {{"CORVANE_ALLOWED_DOMAINS", "a.test"},
                          {"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"}};
  // clang-format off
  const std::vector<Case> cases = {
      {"inspected-state requirement before the allowlist",
       {"--allowed-domains", ",", "state", "load", "app.json"}, {kStateFile},
       {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "enabled"}}, "",
       "invalid_args: VESK_BROWSER_REQUIRE_INSPECTED_STATE=\"enabled\" is not a valid policy "
       "value; expected one of 1/true/yes/on or 0/false/no/off\n", 1},
      {"allowlist before the action policy",
       {"--allowed-domains", ",", "--action-policy", "bad.json", "state", "load", "app.json"},
       {kBadPolicy, kStateFile}, {}, "", kBadAllowlist + "\n", 1},
      {"action policy before the file",
       {"--action-policy", "bad.json", "state", "load", "gone.json"}, {kBadPolicy}, {}, "",
       kBadPolicyFile + "\n", 1},
      {"file before the confirmation settings",
       {"--confirm-actions", "bogus", "state", "load", "gone.json"}, {}, {}, "",
       "invalid_args: failed to read state file gone.json: {any}\n", 1},
      {"saved page before the denial",
       {"--allowed-domains", "example.com", "--action-policy", "deny.json", "state", "load",
        "app.json"}, {kDenyAll, kStateFile}, {}, "",
       "DomainPolicyError: host `app.test` is outside the active domain allowlist "
       "(example.com)\n", 1},
      {"denial before the confirmation settings, with both warnings",
       {"--no-allowed-domains", "--action-policy", "deny.json", "--confirm-actions", "bogus",
        "state", "load", "app.json", "--no-require-inspected"}, {kDenyAll, kStateFile},
       overridden, "",
       denied("state") + warning_line(kStateOverridden) + warning_line(kDomainOverridden) + "\n",
       1},
      {"denial in JSON, with both warnings",
       {"--json", "--headed", "--no-allowed-domains", "--action-policy", "deny.json", "state",
        "load", "app.json", "--no-require-inspected"}, {kDenyAll, kStateFile}, overridden,
       envelope("ActionPolicyError", denied("state"),
                {kIgnoredHeaded, kStateOverridden, kDomainOverridden}), "", 2},
      {"refusal at the prompt is left to the entry, also in JSON",
       {"--json", "--confirm-actions", "state", "state", "load", "app.json"}, {kStateFile},
       kInteractive, "", not_approved("state") + "\n", 1},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

// With --state the command's own URL is checked before the state file is read, so gone.json is
// never reached; a deny-state policy stops the load with category state, and its JSON envelope
// carries the allowlist's override warning.
TEST_F(CliE2eTest, PolicyStepsOfAStatePreload) {
  // clang-format off
  const std::vector<Case> cases = {
      {"the command's URL before the file",
       {"--allowed-domains", "example.com", "--state", "gone.json", "open", "https://evil.test/"},
       {}, {}, "", kOutside + "\n", 1},
      {"the load's denial in JSON, with the allowlist's warning",
       {"--json", "--no-allowed-domains", "--action-policy", "deny-state.json", "--state",
        "app.json", "snapshot"}, {kDenyState, kStateFile}, kOverridden,
       envelope("ActionPolicyError", denied("state"), {kDomainOverridden}), "", 2},
      {"the load's refusal at the prompt is left to the entry, also in JSON",
       {"--json", "--confirm-actions", "state", "--state", "app.json", "snapshot"}, {kStateFile},
       kInteractive, "", not_approved("state") + "\n", 1},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

// An upload checks allowlist, action policy, the target session, then its active page against the
// allowlist before the confirmation settings, and the named files before the confirmation record;
// without a session file the session step fails first.
TEST_F(CliE2eTest, PolicyStepsOfAnUpload) {
  // A live session whose active page lies outside "example.com"; nothing is sent to it.
  SessionInfo s;
  // A fixed id, used also in the session file's name.
  s.sessionId = "0e000000-0000-4000-8000-00000000f11e";
  s.profileId = "p";
  // No one serves this pipe; the cases end before anything would be sent.
  s.pipeName = "\\\\.\\pipe\\vesk-browser-e2e-unserved";
  s.extensionId = "x";
  s.extensionVersion = "1";
  // Start and focus times are taken when the table is built; the heartbeat is taken again when the
  // file is written.
  s.startedAt = s.lastFocusedAt = platform::wall_clock_ms();
  s.activePage = ActivePageInfo{"agent", std::nullopt, std::nullopt,
                                std::string("https://evil.test/form"), 1, 1, 1};
  // The path under the run's local application data where session files are looked for; the lambda
  // copies s so the heartbeat is set on its own copy.
  const File session{"localappdata/vesk-browser/sessions/" + s.sessionId + ".json", "", [s] {
                       SessionInfo live = s;
                       live.lastHeartbeatAt = platform::wall_clock_ms();
                       return write_session_info_pretty(live).value();
                     }};
  // Reported with phase session when no session file exists, which envelope cannot build.
  const std::string no_session =
      "extension_disconnected: no live Firefox extension session found";
  // clang-format off
  const std::vector<Case> cases = {
      {"allowlist before the action policy",
       {"--allowed-domains", ",", "--action-policy", "bad.json", "upload", "#f", "a.txt"},
       {kBadPolicy, kUploadFile}, {}, "", kBadAllowlist + "\n", 1},
      {"denial before the session",
       {"--action-policy", "deny.json", "upload", "#f", "a.txt"}, {kDenyAll, kUploadFile}, {}, "",
       denied("upload") + "\n", 1},
      {"session before the confirmation settings",
       {"--json", "--confirm-actions", "bogus", "upload", "#f", "a.txt"}, {kUploadFile}, {},
       json{{"error", {{"code", "extension_disconnected"}, {"data", {{"phase", "session"}}},
                       {"message", no_session}}},
            {"success", false}, {"warnings", json::array()}}.dump(2) + "\n", "", 1},
      {"active page before the confirmation settings",
       {"--allowed-domains", "example.com", "--confirm-actions", "bogus", "upload", "#f",
        "a.txt"}, {session, kUploadFile}, {}, "", kOutside + "\n", 1},
      {"files recorded before the record is written",
       {"--confirm-actions", "upload", "upload", "#f", "gone.txt"}, {session}, {}, "",
       "invalid_args: upload file not found: gone.txt: {any}\n", 1},
      {"refusal at the prompt is reported",
       {"--json", "--confirm-actions", "upload", "upload", "#f", "a.txt"}, {session, kUploadFile},
       kInteractive, envelope("ConfirmationDenied", not_approved("upload"), {}), "",
       2},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

// A download is denied before its destination is looked at, and the destination is checked before
// the confirmation settings. wait --download counts as the download category, and the stop for
// confirmation carries the warning for --headed but not the allowlist override one.
TEST_F(CliE2eTest, PolicyStepsOfADownload) {
  // clang-format off
  const std::vector<Case> cases = {
      {"allowlist before the action policy",
       {"--allowed-domains", ",", "--action-policy", "bad.json", "download", "@e5", "new.bin"},
       {kBadPolicy}, {}, "", kBadAllowlist + "\n", 1},
      {"denial before the destination",
       {"--action-policy", "deny.json", "download", "@e5", "exists.bin"}, {kDenyAll, kExisting},
       {}, "", denied("download") + "\n", 1},
      {"destination before the confirmation settings",
       {"--confirm-actions", "bogus", "download", "@e5", "exists.bin"}, {kExisting}, {}, "",
       "invalid_args: download destination already exists: exists.bin\n", 1},
      {"refusal at the prompt is reported",
       {"--json", "--confirm-actions", "download", "wait", "--download", "new.bin"}, {},
       kInteractive, envelope("ConfirmationDenied", not_approved("download"), {}), "", 2},
      {"the stop for confirmation carries the ignored flags alone",
       {"--json", "--headed", "--no-allowed-domains", "--confirm-actions", "download",
        "download", "@e5", "new.bin"}, {}, kOverridden,
       "{\n  \"error\": {\n    \"code\": \"ConfirmationRequired\",{any}\n  \"success\": false,\n"
       "  \"warnings\": [\n    {\n      \"code\": \"IGNORED_GLOBAL_FLAG\",\n      \"feature\": "
       "\"--headed\",\n      \"message\": \"" + kIgnoredHeaded["message"].get<std::string>() +
       "\"\n    }\n  ]\n}\n", "", 75},
  };
  // clang-format on
  for (const Case& c : cases) check(c);
}

TEST_F(CliE2eTest, ArgumentsThatAreNotUnicodeAreRefused) {
  // A backslash separator marks Windows, where arguments arrive as UTF-16 and a lone 0xff byte
  // cannot be passed.
  if (platform::path_to_utf8(fs::path("a") / "b") == "a\\b") {
    GTEST_SKIP() << "Windows passes arguments as UTF-16; undecodable bytes cannot be given";
  }
  // The byte 0xff cannot begin any UTF-8 sequence, so the arguments are refused before help runs:
  // nothing on standard output, exit 1.
  const Outcome got = run_cli({"help", "\xff"});
  EXPECT_EQ(got.out, "");
  EXPECT_NE(got.err.find("not valid Unicode"), std::string::npos) << got.err;
  EXPECT_EQ(got.code, 1u);
}

}  // namespace
}  // namespace vesk
