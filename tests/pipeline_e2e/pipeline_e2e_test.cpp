// Browser commands end to end: the real vesk-browser talks to the real vesk-browser-host, whose
// extension is the fake one playing a script.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "session/data_dir.h"
#include "session/session_info.h"
#include "support/batch_refusals.h"
#include "support/fake_extension_driver.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/test_pipes.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

using testing::Env;
using testing::occupy;
using testing::Outcome;
using testing::program;

// One host under the fake extension playing `script`; the session is live once it is built.
class Browser : public testing::FakeExtension {
 public:
  // Both the script's directory and the isolated environment are built from the same root the test
  // runs the program under, so a Browser's session shows up among the sessions the command-line
  // runs look up.
  Browser(const fs::path& root, const json& script)
      : FakeExtension({.script = script, .script_dir = root, .env = testing::isolated_env(root)}) {}
};

// A reply rule of the fake extension's script.
json reply(const std::string& command, json respond) {
  // Builds one rule of the fake extension's script: a request whose command matches is answered
  // with the single respond action. For example, reply("press", {{"ok", false}}) yields
  // {"match":{"command":"press"},"actions":[{"respond":{"ok":false}}]}.
  return {{"match", {{"command", command}}}, {"actions", json::array({{{"respond", respond}}})}};
}

// Rules for four commands, each mapped to an outcome the tests check: `get` returns a text,
// `click` fails with an ElementNotFound error, `press` fails with neither error nor result, and
// `snapshot` returns a result that has no text. Any other command, such as `scroll`, has no rule
// here.
json script(int heartbeat_ms) {
  return {
      {"heartbeat_ms", heartbeat_ms},
      {"replies",
       json::array({
           reply("get", {{"ok", true}, {"result", {{"text", "Example Title"}}}}),
           reply("click",
                 {{"ok", false},
                  {"error",
                   {{"code", "ElementNotFound"}, {"message", "no element matches #missing"}}}}),
           reply("press", {{"ok", false}}),
           reply("snapshot", {{"ok", true}, {"result", {{"tree", json::array({1, 2})}}}}),
       })},
  };
}

// Heartbeats keep the sessions live however slowly a test runs.
const json kScript = script(2000);
// Without heartbeats nothing writes back a session file that a close has just removed.
const json kQuietScript = script(0);

// Runs the real program in a temporary home. Requests that reach the fake browser queue up, so
// each test takes them off with next_request in the order the commands ran.
class PipelineE2eTest : public testing::TempHome {
 protected:
  Outcome run(const Words& args, const std::optional<std::string>& input = std::nullopt,
              const Env& extra = {}) {
    // run_cli takes the environment before the input; this wrapper swaps them because more calls
    // pass input than extra environment.
    return run_cli(args, extra, input);
  }

  // The lookup is unwrapped with value(), so a path that cannot be formed throws and fails the
  // test instead of yielding an empty path.
  fs::path session_file(const std::string& id) { return session_file_path(id).value(); }

  // A session file whose pipe nobody serves, live by its heartbeat.
  void add_vanished_session(const std::string& id, uint64_t at = platform::wall_clock_ms()) {
    // Every timestamp is set to `at`, so the file reads as live. Two such files made with the same
    // `at` are equally recent, which is what ChoosingTheSession needs to get `multiple_sessions`.
    SessionInfo s;
    s.sessionId = id;
    s.profileId = "p";
    // The pipe name includes the id, so two vanished sessions never share a pipe. Nothing creates
    // the pipe, so connecting to it fails with os error 2, as VanishedAndBusyPipes expects.
    s.pipeName = "\\\\.\\pipe\\vesk-browser-e2e-vanished-" + id;
    s.extensionId = "x";
    s.extensionVersion = "1";
    s.startedAt = s.lastHeartbeatAt = s.lastFocusedAt = at;
    // A failed ASSERT here returns only from this helper; the calling test goes on, with the
    // failure already recorded.
    ASSERT_TRUE(ensure_session_dirs());
    ASSERT_TRUE(platform::write_file(session_file(id), write_session_info_pretty(s).value()));
  }
};

// With exceptions off, text that is not JSON parses to a discarded value instead of throwing, so
// malformed output fails the comparisons that follow rather than aborting the test.
json parse(const std::string& text) { return json::parse(text, nullptr, false); }

TEST_F(PipelineE2eTest, CommandsResultsAndExtensionErrors) {
  Browser browser(root(), kScript);

  Outcome text = run({"get", "title"});
  EXPECT_EQ(text.out, "Example Title\n");
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.code, 0u);
  EXPECT_EQ(browser.next_request(), json({{"args", {"get", "title"}}}));
  // The global --color-scheme flag reaches the browser as a colorScheme field beside args, not
  // among the args.
  EXPECT_EQ(run({"--color-scheme", "dark", "get", "title"}).code, 0u);
  EXPECT_EQ(browser.next_request(), json({{"args", {"get", "title"}}, {"colorScheme", "dark"}}));

  // --headless still lets the command succeed, and it shows up only as an IGNORED_GLOBAL_FLAG
  // warning in the JSON envelope.
  Outcome envelope = run({"--json", "--headless", "get", "title"});
  EXPECT_EQ(envelope.code, 0u);
  const json success = parse(envelope.out);
  EXPECT_EQ(success["success"], true);
  EXPECT_EQ(success["data"]["text"], "Example Title");
  EXPECT_EQ(success["warnings"][0]["code"], "IGNORED_GLOBAL_FLAG");
  // Each request is taken off the queue even when it is not checked, so that the next next_request
  // reads the request of its own command.
  browser.next_request();

  // A result without a text prints whole; a reply without a result is "ok".
  EXPECT_EQ(parse(run({"snapshot"}).out), json({{"tree", {1, 2}}}));
  browser.next_request();
  EXPECT_EQ(run({"scroll", "down"}).out, "ok\n");
  browser.next_request();

  // `code` is the process exit code: 44 for the ElementNotFound reply and 1 for a reply with
  // neither error nor result, which the program names unknown_error. The JSON run must end with
  // the same code as the plain run.
  struct ErrorCase {
    Words args;
    std::string err;
    std::string code_word;
    uint32_t code;
  };
  const ErrorCase errors[] = {
      {{"click", "#missing"},
       "ElementNotFound: no element matches #missing\n",
       "ElementNotFound",
       44},
      {{"press", "Enter"}, "unknown_error: unknown extension error\n", "unknown_error", 1},
  };
  for (const auto& e : errors) {
    Outcome plain = run(e.args);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, e.err);
    EXPECT_EQ(plain.code, e.code);
    browser.next_request();
    Words with_json = e.args;
    // Global flags go before the command word, so --json is inserted at the front.
    with_json.insert(with_json.begin(), "--json");
    Outcome json_mode = run(with_json);
    const json failure = parse(json_mode.out);
    EXPECT_EQ(failure["success"], false) << json_mode.out;
    EXPECT_EQ(failure["error"]["code"], e.code_word);
    EXPECT_EQ(json_mode.code, e.code);
    browser.next_request();
  }
}

TEST_F(PipelineE2eTest, StandardInputForBatchAndPassword) {
  Browser browser(root(), kScript);

  // When sub-commands are given as arguments, standard input is not read: the ["ignored"] array
  // never reaches the request.
  EXPECT_EQ(run({"batch", "--bail", "open https://a.test/", "get title"}, "[\"ignored\"]").code,
            0u);
  EXPECT_EQ(browser.next_request()["args"],
            json({"batch", "--bail", "open https://a.test/", "get title"}));

  // Blank lines around the array are accepted. A word holding a blank is double-quoted when its
  // array is joined into a sub-command line, so ["fill","#q","a b"] becomes `fill #q "a b"`.
  EXPECT_EQ(run({"batch", "--bail"}, "\n[\"get title\", [\"fill\", \"#q\", \"a b\"]]\n").code, 0u);
  EXPECT_EQ(browser.next_request()["args"],
            json({"batch", "--bail", "get title", "fill #q \"a b\""}));

  // An object instead of an array is refused with exit code 1. Even under --json the refusal goes
  // to standard error and standard output stays empty.
  Outcome bad = run({"--json", "batch"}, "{}");
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "invalid_args: batch stdin must be a JSON array of command arrays or strings\n");
  EXPECT_EQ(bad.code, 1u);

  const std::string password = "pw-Zq81-secret";
  // The trailing "\r\n\r\n" is stripped, and the request carries `--password <value>` where the
  // line had --password-stdin.
  Outcome saved =
      run({"auth", "save", "site", "--password-stdin", "--user", "me"}, password + "\r\n\r\n");
  EXPECT_EQ(saved.code, 0u);
  EXPECT_EQ(browser.next_request()["args"],
            json({"auth", "save", "site", "--password", password, "--user", "me"}));
  EXPECT_EQ(saved.out.find(password), std::string::npos);
  EXPECT_EQ(saved.err.find(password), std::string::npos);
  // The password must appear in no regular file under the test root, which covers the session
  // files and anything else the program or host wrote there.
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(platform::read_file(entry.path()).value_or("").find(password), std::string::npos)
        << entry.path();
  }

  // Options before the "save" leave it an `auth save`.
  EXPECT_EQ(run({"auth", "--username", "me", "save", "site", "--password-stdin"}, password).code,
            0u);
  // The options written before `save` stay where they were in the sent args.
  EXPECT_EQ(browser.next_request()["args"],
            json({"auth", "--username", "me", "save", "site", "--password", password}));

  // Both password sources at once are refused before anything is sent; the refusal is on standard
  // error despite --json.
  Outcome both = run({"--json", "auth", "save", "s", "--password", "x", "--password-stdin"}, "y");
  EXPECT_EQ(both.err, "invalid_args: auth save cannot combine --password and --password-stdin\n");
  EXPECT_EQ(both.code, 1u);
}

TEST_F(PipelineE2eTest, ChoosingTheSession) {
  // Written by hand: two hosts started in turn can be focused more than the ambiguity margin
  // apart on a loaded machine.
  const uint64_t now = platform::wall_clock_ms();
  // The same timestamp for both makes neither one the more recent, so a command without --session
  // cannot pick one and ends with `multiple_sessions` and exit code 1.
  add_vanished_session("0e000000-0000-4000-8000-0000000000a1", now);
  add_vanished_session("0e000000-0000-4000-8000-0000000000a2", now);
  Outcome ambiguous = run({"--json", "get", "title"});
  EXPECT_EQ(parse(ambiguous.out)["error"]["code"], "multiple_sessions") << ambiguous.out;
  EXPECT_EQ(ambiguous.code, 1u);

  // The two vanished files are still present; --session names `second` directly, and `first` never
  // sees the request.
  Browser first(root(), kScript);
  Browser second(root(), kScript);
  Outcome chosen = run({"--session", second.session_id, "get", "title"});
  EXPECT_EQ(chosen.out, "Example Title\n");
  EXPECT_EQ(second.next_request()["args"], json({"get", "title"}));

  // A successful close forgets the answering session at once.
  Browser closing(root(), kQuietScript);
  // kQuietScript sends no heartbeats, so nothing can write the session file back after the close
  // removes it and make the existence check fail.
  Outcome closed = run({"--session", closing.session_id, "close"});
  EXPECT_EQ(closed.code, 0u);
  EXPECT_FALSE(fs::exists(session_file(closing.session_id)));
}

TEST_F(PipelineE2eTest, VanishedAndBusyPipes) {
  const std::string gone = "0e000000-0000-4000-8000-00000000c0de";
  add_vanished_session(gone);
  // With an explicit --session, a failed connection is reported with the OS error, and the session
  // file is kept.
  Outcome kept = run({"--session", gone, "get", "title"});
  EXPECT_EQ(kept.err, "failed talking to session " + gone +
                          ": failed to connect to vesk-browser pipe "
                          "\\\\.\\pipe\\vesk-browser-e2e-vanished-" +
                          gone + ": The system cannot find the file specified. (os error 2)\n");
  EXPECT_EQ(kept.code, 1u);
  EXPECT_TRUE(fs::exists(session_file(gone)));

  // Without a target the file goes, and the launch of "Default" is tried (no Firefox on this
  // search path; the machine's install folders may hold one).
  Outcome dropped =
      run({"get", "title"}, std::nullopt, {{"PATH", platform::path_to_utf8(root() / "no-firefox")}});
  // The exact error is checked only when no Firefox is installed, since the launch may find one in
  // the machine's install folders. The exit code is 1 either way.
  if (!testing::installed_firefox()) {
    EXPECT_EQ(dropped.err, "could not discover Firefox; pass --firefox-path <path>\n");
  }
  EXPECT_EQ(dropped.code, 1u);
  // Without a target, the unreachable session's file is removed before the launch is tried.
  EXPECT_FALSE(fs::exists(session_file(gone)));

  // Nothing to launch for close: the missing extension is the error.
  Outcome close = run({"--json", "close"});
  // With no session left, close reports extension_disconnected instead of trying a launch.
  EXPECT_EQ(parse(close.out)["error"]["code"], "extension_disconnected") << close.out;

  Browser browser(root(), kScript);
  // occupy holds the host's pipe instances, so the run gets os error 231. The holders are cleared
  // right after that run to free the pipe.
  auto holders = occupy(browser.pipe_name);  // the host is busy with another client
  Outcome busy = run({"get", "title"});
  holders.clear();
  EXPECT_EQ(busy.err, "failed talking to session " + browser.session_id +
                          ": failed to connect to vesk-browser pipe " + browser.pipe_name +
                          ": All pipe instances are busy. (os error 231)\n");
  EXPECT_EQ(busy.code, 1u);
  // A busy pipe is not a vanished one: the live session's file stays.
  EXPECT_TRUE(fs::exists(session_file(browser.session_id)));
}

TEST_F(PipelineE2eTest, SessionCommands) {
  Browser browser(root(), kScript);
  add_vanished_session("stale");
  {
    // Old heartbeat: stale.
    std::string text = platform::read_file(session_file("stale")).value();
    json value = json::parse(text);
    // A heartbeat 1 ms after the epoch is far older than any liveness window, so cleanup counts
    // this file as stale. The rewrite uses dump(2) to keep the file pretty-printed like the
    // others.
    value["lastHeartbeatAt"] = 1;
    ASSERT_TRUE(platform::write_file(session_file("stale"), value.dump(2)));
  }

  // Only the stale file goes; the live browser's session survives. The JSON run after it therefore
  // removes 0 and lists the live one.
  Outcome cleanup = run({"session", "cleanup"});
  EXPECT_TRUE(cleanup.out.starts_with("Removed 1 stale session file.")) << cleanup.out;
  EXPECT_EQ(cleanup.code, 0u);
  EXPECT_FALSE(fs::exists(session_file("stale")));

  const json cleaned = parse(run({"session", "cleanup", "--json"}).out);
  EXPECT_EQ(cleaned["data"]["removedStaleSessions"], 0);
  EXPECT_EQ(cleaned["data"]["liveSessions"][0]["sessionId"], browser.session_id);

  // Both spellings, `sessions` and `session`, are taken for the list sub-command.
  Outcome list = run({"sessions", "list"});
  EXPECT_NE(list.out.find(browser.session_id), std::string::npos) << list.out;
  const json listed = parse(run({"session", "list", "--json"}).out);
  EXPECT_EQ(listed["success"], true);
  EXPECT_EQ(listed["data"]["defaultSessionId"], browser.session_id);

  Outcome attach = run({"session", "attach", browser.session_id});
  EXPECT_TRUE(attach.out.starts_with("Attached session " + browser.session_id)) << attach.out;
  const json attached = parse(run({"session", "attach", browser.session_id, "--json"}).out);
  EXPECT_EQ(attached["data"]["session"]["sessionId"], browser.session_id);

  // An unknown id gives session_not_found with exit code 1 in both modes: in the JSON envelope on
  // standard output, and as a prefix on standard error in text mode.
  Outcome missing = run({"session", "attach", "nope", "--json"});
  EXPECT_EQ(parse(missing.out)["error"]["code"], "session_not_found") << missing.out;
  EXPECT_EQ(missing.code, 1u);
  Outcome missing_text = run({"session", "attach", "nope"});
  EXPECT_TRUE(missing_text.err.starts_with("session_not_found:")) << missing_text.err;
  EXPECT_EQ(missing_text.code, 1u);
}

TEST_F(PipelineE2eTest, SafetyPolicies) {
  Browser browser(root(), kScript);

  const std::string blocked =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";
  Outcome text = run({"--allowed-domains", "example.com", "open", "https://evil.test/"});
  EXPECT_EQ(text.err, blocked + "\n");
  EXPECT_EQ(text.code, 1u);
  Outcome json_mode =
      run({"--json", "--allowed-domains", "example.com", "open", "https://evil.test/"});
  EXPECT_EQ(parse(json_mode.out)["error"]["code"], "DomainPolicyError") << json_mode.out;
  // The same DomainPolicyError ends with exit code 1 in text mode but 2 under --json.
  EXPECT_EQ(json_mode.code, 2u);
  // A header value is no page to open, and a new window opens its URL like any navigation.
  for (const Words& words : {Words{"open", "--headers", "example.com", "https://evil.test/"},
                             Words{"window", "new", "https://evil.test/"}}) {
    // The allowlist flag goes before the command words, as global flags do.
    Words args = {"--allowed-domains", "example.com"};
    args.insert(args.end(), words.begin(), words.end());
    Outcome refused = run(args);
    EXPECT_EQ(refused.err, blocked + "\n") << words[0];
    EXPECT_EQ(refused.code, 1u);
  }
  // None of the refused lines produced a request.
  EXPECT_TRUE(browser.no_request());

  EXPECT_EQ(run({"--allowed-domains", "example.com", "open", "https://example.com/"}).code, 0u);
  // An allowed navigation carries the active allowlist to the browser as a domainPolicy object.
  EXPECT_EQ(browser.next_request()["domainPolicy"],
            json({{"enabled", true}, {"patterns", {"example.com"}}}));

  ASSERT_TRUE(platform::write_file(work() / "policy.json",
                                   R"({"default":"allow","deny":["eval"]})"));
  // A batch holding a denied `eval` is refused as a whole, even though its first sub-command, `get
  // title`, is allowed.
  Outcome denied =
      run({"--json", "--action-policy", "policy.json", "batch", "get title", "eval 1"});
  EXPECT_EQ(parse(denied.out)["error"]["code"], "ActionPolicyError") << denied.out;
  EXPECT_EQ(denied.code, 2u);
  EXPECT_EQ(run({"--action-policy", "policy.json", "get", "title"}).code, 0u);
  // An allowed command carries the action policy, with its deny list, to the browser.
  EXPECT_EQ(browser.next_request()["actionPolicy"]["deny"], json({"eval"}));

  const Env env_list = {{"CORVANE_ALLOWED_DOMAINS", "example.com"}};
  // --no-allowed-domains overrides the allowlist from the environment. In text mode the command's
  // result comes first on standard output, with the DOMAIN_POLICY_OVERRIDDEN warning after it.
  Outcome overridden = run({"--no-allowed-domains", "get", "title"}, std::nullopt, env_list);
  EXPECT_TRUE(overridden.out.starts_with("Example Title\nWarning [DOMAIN_POLICY_OVERRIDDEN]: "))
      << overridden.out;
  browser.next_request();
  const json warned =
      parse(run({"--json", "--no-allowed-domains", "get", "title"}, std::nullopt, env_list).out);
  EXPECT_EQ(warned["warnings"][0]["code"], "DOMAIN_POLICY_OVERRIDDEN");
  EXPECT_EQ(warned["data"]["text"], "Example Title");
}

// Under an allowlist every URL that a line's words may be read to open is judged: option values
// in either form, a second page, option names in any letter case, inside batches at any depth.
// Nothing of a refused line reaches the browser; ordinary labels and headers still pass.
TEST_F(PipelineE2eTest, EveryUrlOfANavigationLineIsJudged) {
  Browser browser(root(), kScript);
  const Env allowlist = {{"CORVANE_ALLOWED_DOMAINS", "example.com"}};
  const std::string outside =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";
  const std::string page = "https://example.com/";
  const struct {
    Words args;
    std::string error;
  } refused[] = {
      {{"open", "--label", "https://evil.test/", page}, outside},
      {{"open", "--headers", "https://evil.test/", page}, outside},
      {{"goto", "--label", "https://evil.test/", page}, outside},
      {{"navigate", "--headers", "https://evil.test/", page}, outside},
      {{"tab", "new", "--label", "https://evil.test/", page}, outside},
      {{"window", "new", "--label", "https://evil.test/", page}, outside},
      {{"open", "--label=https://evil.test/"}, outside},
      {{"open", "--headers=https://evil.test/"}, outside},
      {{"open", "--init-script=https://evil.test/", page}, outside},
      {{"open", "--url=https://evil.test/"}, outside},
      {{"open", page, "https://evil.test/"}, outside},
      {{"open", "--label", "javascript:alert(1)", page},
       "DomainPolicyError: javascript: URLs are not allowed when a domain allowlist is active"},
      {{"batch", "open --label https://evil.test/ " + page}, outside},
      {{"batch", "get title", "batch 'tab new --label=https://evil.test/ " + page + "'"}, outside},
      {{"batch", "launch --URL evil.test"}, outside},
      {{"auth", "save", "x", "--Url=evil.test", "--username", "u", "--password", "p"}, outside},
  };
  for (const auto& c : refused) {
    // Every refused line, batch or not, ends with exit code 1 and a single line on standard error.
    const Outcome got = run(c.args, std::nullopt, allowlist);
    EXPECT_EQ(got.err, c.error + "\n") << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.code, 1u) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(browser.no_request());

  // Labels and headers that are not URLs, including `Note: x` with its colon, pass the allowlist
  // and are sent with their args unchanged.
  for (const Words& args : {Words{"open", "--label", "My Tab", page},
                            Words{"open", "--label", "shop", page},
                            Words{"open", "--label", "Note: x", page},
                            Words{"open", "--headers", R"({"X-A":"1"})", page},
                            Words{"tab", "new", page}}) {
    const Outcome got = run(args, std::nullopt, allowlist);
    EXPECT_EQ(got.code, 0u) << got.err;
    EXPECT_EQ(browser.next_request()["args"], json(args));
  }

  // A batch's launch at a page is a navigation in either form of its option.
  ASSERT_TRUE(platform::write_file(work() / "no-navigate.json", R"({"deny":["navigate"]})"));
  // Denied, the launch is refused on standard error. Under confirmation, it stops with exit code
  // 75 and prints the ConfirmationRequired line on standard output, and nothing is sent either
  // way.
  const Words launch = {"batch", "launch --url=" + page};
  const Outcome denied =
      run(launch, std::nullopt, {{"CORVANE_ACTION_POLICY", "no-navigate.json"}});
  EXPECT_EQ(denied.err, "ActionPolicyError: action category `navigate` is denied by the active "
                        "action policy\n");
  const Outcome held = run(launch, std::nullopt, {{"CORVANE_CONFIRM_ACTIONS", "navigate"}});
  EXPECT_EQ(held.code, 75u) << held.err;
  EXPECT_TRUE(held.out.starts_with(
      "ConfirmationRequired: action category `navigate` requires approval\n"))
      << held.out;
  EXPECT_TRUE(browser.no_request());
}

// Lines that carry a refused command inside a batch or behind an option are refused or held as
// that command is written plainly, and nothing of them reaches the browser.
// The lines come in parts, which CTest runs as entries of their own (CMakeLists.txt); each part
// ends with the checks that nothing of its lines reached the browser.
class WrappedLines : public PipelineE2eTest, public ::testing::WithParamInterface<size_t> {};
// Case i is run by part i % kWrappedParts, so with 2 parts the even-numbered cases go to part 0
// and the odd-numbered ones to part 1.
constexpr size_t kWrappedParts = 2;

TEST_P(WrappedLines, WrappedAndDecoratedLinesReachNoBrowser) {
  Browser browser(root(), kScript);
  // This init script sets a location on evil.test. It is still sent at the end of the test, when
  // no policy is active, which shows that only the eval policies stop it.
  ASSERT_TRUE(platform::write_file(work() / "x.js", "location.href=\"https://evil.test/\""));
  ASSERT_TRUE(platform::write_file(work() / "no-eval.json", R"({"deny":["eval"]})"));
  ASSERT_TRUE(platform::write_file(work() / "no-state.json", R"({"deny":["state"]})"));
  const Env no_eval = {{"CORVANE_ACTION_POLICY", "no-eval.json"}};
  const Env no_state = {{"CORVANE_ACTION_POLICY", "no-state.json"}};
  const Env confirm_eval = {{"CORVANE_CONFIRM_ACTIONS", "eval"}};
  const Env confirm_state = {{"CORVANE_CONFIRM_ACTIONS", "state"}};
  const Env inspected = {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"}};
  const Env allowlist = {{"CORVANE_ALLOWED_DOMAINS", "example.com"}};
  const std::string outside =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";
  const auto denied = [](const std::string& category) {
    return "ActionPolicyError: action category `" + category +
           "` is denied by the active action policy";
  };
  const auto held = [](const std::string& category) {
    return "ConfirmationRequired: action category `" + category + "` requires approval";
  };
  const std::string cookies = R"(state import '{"cookies":[{"name":"sid","value":"x"}]}')";
  ASSERT_TRUE(platform::write_file(work() / "no-click.json", R"({"deny":["click"]})"));
  ASSERT_TRUE(platform::write_file(work() / "no-network.json", R"({"deny":["network"]})"));
  ASSERT_TRUE(platform::write_file(work() / "deny-all.json", R"({"default":"deny"})"));
  const Env no_click = {{"CORVANE_ACTION_POLICY", "no-click.json"}};
  const Env no_network = {{"CORVANE_ACTION_POLICY", "no-network.json"}};
  const Env deny_all = {{"CORVANE_ACTION_POLICY", "deny-all.json"}};
  // Lines the backend does not implement stop with exit code 78, and the message goes to standard
  // output, where the check loop reads it.
  const auto not_available = [](const std::string& word) {
    return "NotAvailableError: This documented corvane command is parsed by vesk-browser but is "
           "not implemented on the Firefox WebExtension backend yet: " +
           word;
  };
  // The separator refusal names the sub-command only by its first word, with the rest shown as
  // [REDACTED].
  const auto separator = [](const std::string& c) {
    return testing::batch_separator_refusal("get [REDACTED]", c);
  };
  const std::string& nested = testing::kNestedBatchRefusal;
  const struct {
    Words args;
    Env env;
    std::string said;  // a refusal's text on standard error, or a stop's first line
    uint32_t code;
    // Standard input for the run; only the case that pipes a JSON array sets it.
    std::optional<std::string> input{};
  } cases[] = {
      {{"eval", "1"}, no_eval, denied("eval"), 1},
      {{"open", "--init-script", "x.js", "https://example.com/"}, no_eval, denied("eval"), 1},
      {{"batch", "open --init-script x.js https://example.com/"}, no_eval, denied("eval"), 1},
      {{"eval", "1"}, confirm_eval, held("eval"), 75},
      {{"open", "--init-script", "x.js", "https://example.com/"}, confirm_eval, held("eval"), 75},
      {{"batch", "state import {}"}, no_state, denied("state"), 1},
      {{"batch", "state export"}, confirm_state, held("state"), 75},
      {{"batch", cookies}, inspected,
       "invalid_args: an inline `state import` has no inspection receipt; save the state to a "
       "file, run `state inspect --record <path>` on it, then `state load <path>`",
       1},
      {{"tab", "new", "https://evil.test/"}, allowlist, outside, 1},
      {{"batch", "open https://example.com/", "tab new https://evil.test/"}, allowlist, outside,
       1},
      {{"auth", "save", "x", "--url", "https://evil.test/", "--username", "u", "--password", "p"},
       allowlist, outside, 1},
      {{"batch", "batch 'eval 1'"}, no_eval, denied("eval"), 1},
      {{"batch"}, no_eval, denied("eval"), 1, R"([["batch","eval 1"]])"},
      {{"--state", "s.json", "batch", "--bail", "batch --bail 'eval 1'"}, no_eval, denied("eval"),
       1},
      {{"batch", "batch 'eval 1'"}, confirm_eval, nested, 1},
      {{"batch", "batch 'open https://evil.test/'"}, allowlist, outside, 1},
      {{"open", "--label", "https://evil.test/"}, allowlist, outside, 1},
      {{"tab", "new", "--headers", "https://example.com/", "https://evil.test/"}, allowlist,
       outside, 1},
      {{"batch", "Eval 1"}, no_eval,
       "invalid_args: unsupported command `Eval` in batch subcommand `Eval [REDACTED]`", 1},
      {{"batch", "get title\neval 1"}, no_eval,
       "invalid_args: batch subcommand `get [REDACTED]` holds a line break or another control "
       "character",
       1},
      // A refused sub-command is named without its values: no password on standard error.
      {{"batch", "fill #password 'hunter2\x01'"}, {},
       "invalid_args: batch subcommand `fill [REDACTED]` holds a line break or another control "
       "character",
       1},
      // JavaScript that a `wait` runs, an action behind an option, a script named with "=",
      // state imported behind an option.
      {{"wait", "--fn", "fetch('https://evil.test/')"}, no_eval, denied("eval"), 1},
      {{"batch", "wait --fn 'fetch(1)'"}, no_eval, denied("eval"), 1},
      {{"find", "text", "--exact", "Buy", "click"}, no_click, denied("click"), 1},
      {{"batch", "find role --name Buy button click"}, no_click, denied("click"), 1},
      {{"open", "--init-script=x.js", "https://example.com/"}, no_eval, denied("eval"), 1},
      {{"open", "--init-script=x.js", "https://example.com/"}, confirm_eval, held("eval"), 75},
      {{"batch", "state --x import {}"}, inspected,
       "invalid_args: an inline `state import` has no inspection receipt; save the state to a "
       "file, run `state inspect --record <path>` on it, then `state load <path>`",
       1},
      // What the top level never sends, a batch does not send either.
      {{"batch", "get title", "tap #buy"}, deny_all, not_available("tap"), 78},
      {{"batch", "network route ** --abort"}, no_network, not_available("network"), 78},
      {{"batch", "pushstate /x"}, {}, not_available("pushstate"), 78},
      {{"batch", "setup"}, {},
       "invalid_args: unsupported command `setup` in batch subcommand `setup`", 1},
      // While a policy is active, a line that a shell-like reader splits otherwise.
      {{"batch", "get title; eval 1"}, no_eval, separator(";"), 1},
      {{"batch", "get title && eval 1"}, no_eval, separator("&"), 1},
      {{"batch", R"x(batch 'get \'x "eval fetch(1)" 'y\'z)x"}, no_eval, nested, 1},
      {{"batch", "batch 'get title' 'open https://example.com/'"}, no_eval, nested, 1},
  };
  for (size_t i = GetParam(); i < std::size(cases); i += kWrappedParts) {
    const auto& c = cases[i];
    const Outcome got = run(c.args, c.input, c.env);
    // Stops (75) and not-available lines (78) print on standard output; every other refusal prints
    // on standard error. Only the first line of either is compared.
    const std::string& said = c.code == 75 || c.code == 78 ? got.out : got.err;
    EXPECT_EQ(said.substr(0, said.find('\n')), c.said) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.code, c.code) << ::testing::PrintToString(c.args);
    // No case may print the value of the `fill #password` sub-command, neither in its refusal nor
    // anywhere else.
    EXPECT_EQ((got.out + got.err).find("hunter2"), std::string::npos);
  }
  // A record edited to hold a batch inside a batch is judged again as its lines.
  const uint64_t now = platform::wall_clock_ms();
  // A confirmation record whose category reads `get` while its args hold a nested `eval 1`.
  // Replaying it judges the stored args again under the stored policy, which denies eval, so the
  // category field does not let the nested eval through.
  const json edited = {
      {"schemaVersion", 1},
      {"kind", "action-confirmation"},
      {"id", "c_0000b0b0"},
      {"createdAt", now},
      {"expiresAt", now + 60000},
      {"category", "get"},
      {"commandRoot", "batch"},
      {"target", {{"kind", "default"}}},
      {"args", {"batch", "get title", "batch 'eval 1'"}},
      {"actionPolicy",
       {{"enabled", true}, {"default", "allow"}, {"allow", json::array()}, {"deny", {"eval"}}}}};
  // Records live under the data directory's `confirmations` folder, one file per id, and `confirm
  // <id>` reads that file.
  ASSERT_TRUE(platform::create_dirs(data() / "confirmations"));
  ASSERT_TRUE(platform::write_file(data() / "confirmations" / "c_0000b0b0.json", edited.dump()));
  const Outcome replayed = run({"confirm", "c_0000b0b0"});
  EXPECT_EQ(replayed.err.substr(0, replayed.err.find('\n')), denied("eval"));
  EXPECT_NE(replayed.code, 0u);
  // A record whose first word was edited is refused as that line would be if typed.
  json misspelt = edited;
  // Both args and commandRoot are edited, so the replay refuses the unknown word `Eval` with the
  // top-level unsupported_command wording rather than the batch wording.
  misspelt["args"] = {"Eval", "1"};
  misspelt["commandRoot"] = "Eval";
  ASSERT_TRUE(platform::write_file(data() / "confirmations" / "c_0000b0b0.json", misspelt.dump()));
  const Outcome unknown = run({"confirm", "c_0000b0b0"});
  EXPECT_EQ(unknown.err,
            "unsupported_command: Unsupported command: Eval. Try `vesk-browser help` for "
            "supported commands.\n");
  EXPECT_EQ(unknown.code, 1u);

  // The first request the browser sees is the one sent after them.
  EXPECT_EQ(run({"get", "title"}).code, 0u);
  // Because every earlier request was refused, the first request queued is this `get title`, which
  // shows that nothing of the cases above reached the browser.
  EXPECT_EQ(browser.next_request()["args"], json({"get", "title"}));
  // A script named with "=" is read and sent as one named with its own word.
  EXPECT_EQ(run({"open", "--init-script=x.js", "https://example.com/"}).code, 0u);
  // The file named with `--init-script=` is read, and its contents are sent as the script's code.
  EXPECT_EQ(browser.next_request()["initScripts"][0]["code"],
            "location.href=\"https://evil.test/\"");
  // With no policy active, a batch inside a batch whose lines pass is sent as it was written.
  EXPECT_EQ(run({"batch", "--bail", "batch 'get title' 'open https://example.com/'"}).code, 0u);
  // The nested batch is sent as one sub-command string, exactly as written.
  EXPECT_EQ(browser.next_request()["args"],
            json({"batch", "--bail", "batch 'get title' 'open https://example.com/'"}));
}

// Instantiates parts 0 and 1, each run as a separate CTest entry.
INSTANTIATE_TEST_SUITE_P(Parts, WrappedLines, ::testing::Range<size_t>(0, kWrappedParts));

// Multi-line values, a tab and a pretty-printed state reach the browser inside quoted words,
// with a policy active too.
TEST_F(PipelineE2eTest, LineBreaksAndTabsInsideQuotedWordsAreSent) {
  Browser browser(root(), kScript);
  // The confirmed category, download, is used by none of these lines, so they pass while the
  // policy checks still run on them.
  const Env policy = {{"CORVANE_CONFIRM_ACTIONS", "download"}};
  const std::string state = "state import '{\n  \"cookies\": []\n}'";
  // A line break, tab or CR LF inside a word is allowed when it comes from a JSON array on
  // standard input.
  const std::string input =
      R"([["fill","#bio","line one\nline two"],["type","#t","a\tb"],)"
      R"(["eval","const a = 1;\nreturn a + 1;"],["clipboard","write","x\r\ny"]])";
  for (const Env& env : {Env{}, policy}) {
    EXPECT_EQ(run({"batch"}, input, env).code, 0u);
    // Each word that holds a line break or tab is double-quoted when its array is joined into a
    // sub-command line, keeping the characters as they are, in both environments.
    EXPECT_EQ(browser.next_request()["args"],
              json({"batch", "fill #bio \"line one\nline two\"", "type #t \"a\tb\"",
                    "eval \"const a = 1;\nreturn a + 1;\"", "clipboard write \"x\r\ny\""}));
    EXPECT_EQ(run({"batch", state, "fill #bio 'line one\nline two'"}, std::nullopt, env).code, 0u);
    // Written on the command line in single quotes, the sub-commands reach the browser unchanged,
    // with the pretty-printed state's line breaks intact.
    EXPECT_EQ(browser.next_request()["args"],
              json({"batch", state, "fill #bio 'line one\nline two'"}));
  }
}

}  // namespace
}  // namespace vesk
