// Commands stopped for approval and settled with confirm and deny, end to end: the real
// vesk-browser against the real vesk-browser-host, whose extension is the fake one.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "pty_run.h"
#include "support/cli_output.h"
#include "support/fake_extension_driver.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

using testing::Env;
using testing::confirmation_id_in;
using testing::Outcome;
using testing::parse_output;
using testing::program;

// One host under the fake extension, which answers every request with {"ok": true}; the session
// is live once it is built.
class Browser : public testing::FakeExtension {
 public:
  // Builds the host's environment with isolated_env from the test's root, so the host's session
  // files land under the same temporary home whose data folder the tests inspect.
  explicit Browser(const fs::path& root) : FakeExtension({.env = testing::isolated_env(root)}) {}
};

// The code word of a JSON error envelope, or "" when the text is none.
std::string error_code_of(const std::string& out) {
  // When the envelope has no "error" object, or that object has no "code" key, the result is "".
  // That lets a test compare against an expected code without checking the shape first.
  const json envelope = parse_output(out);
  if (!envelope.contains("error") || !envelope["error"].is_object()) return "";
  return envelope["error"].value("code", "");
}

// Each test gets a fresh temporary home. Stopped commands leave their records under its data
// folder, and confirm and deny run there as separate processes.
class ConfirmE2eTest : public testing::TempHome {
 protected:
  // Reorders run_cli's parameters so that standard input comes before extra environment, since
  // most calls pass input and few pass environment.
  Outcome run(const Words& args, const std::optional<std::string>& input = std::nullopt,
              const Env& extra = {}) {
    return run_cli(args, extra, input);
  }
  // Path where a pending confirmation is stored, e.g. "c_0000000a" maps to
  // data()/confirmations/c_0000000a.json. The file need not exist; tests use this both to read
  // records and to check that they are gone.
  fs::path record_file(const std::string& id) const {
    return data() / "confirmations" / (id + ".json");
  }
};

TEST_F(ConfirmE2eTest, StoppedCommandKeepsNoClearPasswordAndConfirmReplaysIt) {
  Browser browser(root());
  const Words command = {"--confirm-actions",
                         "state",
                         "auth",
                         "save",
                         "shop",
                         "--url",
                         "https://shop.test/login",
                         "--username",
                         "me",
                         "--password-stdin"};
  // The password arrives on standard input with a trailing "\r\n". The replay later carries
  // "s3cret pass", so the line ending is dropped while the inner space is kept.
  Outcome stopped = run(command, std::string("s3cret pass\r\n"));
  // Exit code 75 is what a command held for approval returns; the id to settle it is printed on
  // standard output.
  EXPECT_EQ(stopped.code, 75u) << stopped.err;
  const std::string id = confirmation_id_in(stopped.out);
  ASSERT_FALSE(id.empty()) << stopped.out;
  // regex_match must cover the whole output, so nothing may be printed beyond these five lines.
  // Only expiresAt varies, as a run of digits.
  EXPECT_TRUE(std::regex_match(
      stopped.out, std::regex("ConfirmationRequired: action category `state` requires approval\n"
                              "confirmationId: " +
                              id +
                              "\nexpiresAt: [0-9]+\n"
                              "approve: vesk-browser confirm " +
                              id +
                              "\n"
                              "deny: vesk-browser deny " +
                              id + "\n")));
  auto record = platform::read_file(record_file(id));
  ASSERT_TRUE(record);
  // The stored record must not hold the password in readable form, even though the replay sends it
  // again.
  EXPECT_EQ(record->find("s3cret"), std::string::npos);
  const json stored = parse_output(*record);
  ASSERT_TRUE(stored.contains("createdAt")) << *record;
  // The approval window is 60000 ms, one minute after createdAt, in the same unit as the record's
  // timestamps.
  EXPECT_EQ(stored["expiresAt"], stored["createdAt"].get<uint64_t>() + 60000);
  // While the command is held, nothing has reached the extension.
  EXPECT_TRUE(browser.no_request());

  // The id is accepted in either case; the replay carries the password again.
  std::string upper = id;
  // Starts at index 2 to keep the "c_" prefix and upper-case only the rest, e.g. "c_ab12cd34"
  // becomes "c_AB12CD34".
  for (size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  Outcome confirmed = run({"confirm", upper});
  ASSERT_EQ(confirmed.code, 0u) << confirmed.err;
  EXPECT_EQ(confirmed.out, "ok\n");
  const json params = browser.next_request();
  ASSERT_TRUE(params.is_object());
  // The replay turns --password-stdin into --password followed by the value read when the command
  // was stopped.
  EXPECT_EQ(params["args"], json({"auth", "save", "shop", "--url", "https://shop.test/login",
                                  "--username", "me", "--password", "s3cret pass"}));
  // The policy names the id in its stored lower-case form, even though the upper-case spelling was
  // typed.
  EXPECT_EQ(params["confirmationPolicy"],
            json({{"enabled", true}, {"categories", {"state"}}, {"approvedConfirmationId", id}}));
  // A confirmation is single-use: its record is deleted once it is replayed.
  EXPECT_FALSE(fs::exists(record_file(id)));

  // In text mode a missing confirmation exits with 1; the JSON mode of the same error exits with
  // 2, as the later tests check.
  Outcome again = run({"confirm", id});
  EXPECT_EQ(again.code, 1u);
  EXPECT_TRUE(again.err.starts_with("confirmation_not_found: no pending confirmation `" + id + "`"))
      << again.err;
}

// A user's OpenSSL configuration that leaves no usable algorithm changes neither the digest in
// the host's pipe name nor the sealing and opening of a stopped command's secret words.
TEST_F(ConfirmE2eTest, UsersOpenSslConfigurationChangesNothing) {
  const fs::path conf = root() / "openssl.cnf";
  // Sets the "null" provider as the only active provider. A program that honours OPENSSL_CONF
  // would then find no usable digest or cipher through its default lookup.
  ASSERT_TRUE(platform::write_file(conf,
                                   "openssl_conf = init\n[init]\nproviders = providers\n"
                                   "[providers]\nnull = null\n[null]\nactivate = 1\n"));
  const Env openssl = {{"OPENSSL_CONF", conf.string()}};
  testing::FakeExtension browser({.env = program_env(openssl)});
  // The host's pipe name carries the first 12 hex characters of the SHA-256 of the current user's
  // SID. Matching it shows the digest is computed despite the configuration.
  const std::string user_digest = platform::sha256_hex(platform::current_user_sid().value());
  EXPECT_NE(browser.status.value("pipe_name", "").find("vesk-browser-" + user_digest.substr(0, 12) + "-"),
            std::string::npos)
      << browser.status;

  Outcome stopped = run({"--confirm-actions", "state", "auth", "save", "shop", "--url",
                         "https://shop.test/login", "--username", "me", "--password-stdin"},
                        std::string("s3cret\n"), openssl);
  ASSERT_EQ(stopped.code, 75u) << stopped.err;
  Outcome confirmed = run({"confirm", confirmation_id_in(stopped.out)}, std::nullopt, openssl);
  ASSERT_EQ(confirmed.code, 0u) << confirmed.err;
  // The last replayed argument is the password as read, with its "\n" dropped. This shows the
  // stored secret was sealed and opened under the same hostile configuration.
  EXPECT_EQ(browser.next_request()["args"].back(), "s3cret");
}

TEST_F(ConfirmE2eTest, JsonReportAndDeny) {
  Browser browser(root());
  // Categories to hold come here from CORVANE_CONFIRM_ACTIONS rather than --confirm-actions.
  // --headed is added only to produce a warning in the report.
  Outcome stopped = run({"--json", "--headed", "click", "#buy"}, std::nullopt,
                        {{"CORVANE_CONFIRM_ACTIONS", "click"}});
  EXPECT_EQ(stopped.code, 75u) << stopped.err;
  const json report = parse_output(stopped.out);
  ASSERT_EQ(error_code_of(stopped.out), "ConfirmationRequired") << stopped.out;
  const std::string id = report["error"]["data"].value("confirmationId", "");
  ASSERT_FALSE(id.empty()) << stopped.out;
  EXPECT_EQ(report["error"]["message"], "Action category `click` requires confirmation");
  EXPECT_EQ(report["error"]["data"]["denyCommand"], "vesk-browser deny " + id);
  EXPECT_EQ(report["success"], false);
  ASSERT_EQ(report["warnings"].size(), 1u);
  EXPECT_EQ(report["warnings"][0]["feature"], "--headed");
  auto record = platform::read_file(record_file(id));
  ASSERT_TRUE(record);
  // The expiry reported to the caller is the one written in the record, not a separately computed
  // value.
  EXPECT_EQ(report["error"]["data"]["expiresAt"], parse_output(*record)["expiresAt"]);

  Outcome denied = run({"deny", id});
  EXPECT_EQ(denied.code, 0u) << denied.err;
  EXPECT_EQ(denied.out, "Denied confirmation " + id + " for action category `click`\n");
  EXPECT_FALSE(fs::exists(record_file(id)));

  // The same not-found case exits with 2 under --json, against 1 for the text form.
  Outcome again = run({"--json", "deny", id});
  EXPECT_EQ(again.code, 2u);
  EXPECT_EQ(error_code_of(again.out), "confirmation_not_found");
  // Neither the stop nor the deny sent anything to the extension.
  EXPECT_TRUE(browser.no_request());

  // A replayed close ends the session: its file goes, as after a close sent directly.
  const fs::path session_file =
      data() / "sessions" / (browser.session_id + ".json");
  ASSERT_TRUE(fs::exists(session_file));
  const uint64_t now = platform::wall_clock_ms();
  // A hand-written record with a window of 60000 ms from now, so it is still pending when
  // confirmed. Its args hold only "close".
  const json close = {
      {"schemaVersion", 1},     {"kind", "action-confirmation"},   {"id", "c_c1053d00"},
      {"createdAt", now},       {"expiresAt", now + 60000},        {"category", "navigate"},
      {"commandRoot", "close"}, {"target", {{"kind", "default"}}}, {"args", {"close"}}};
  ASSERT_TRUE(platform::write_file(record_file("c_c1053d00"), close.dump()));
  Outcome closed = run({"--json", "confirm", "c_c1053d00"});
  ASSERT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(parse_output(closed.out)["data"], json({{"text", "ok"}}));
  EXPECT_EQ(browser.next_request()["args"], json({"close"}));
  // Replaying close through confirm removes the session file, as a direct close does.
  EXPECT_FALSE(fs::exists(session_file));
}

// One approval sends the whole line, so the stop names every category that it lets through.
TEST_F(ConfirmE2eTest, AHeldBatchNamesEveryCategoryItsApprovalLetsThrough) {
  Browser browser(root());
  // All four categories are held, so every command in the batch except "get title" in the second
  // line needs approval.
  const Env confirm = {{"CORVANE_CONFIRM_ACTIONS", "eval,state,download,upload"}};
  const Words line = {"batch", "eval 1", R"(state import '{"cookies":[]}')", "download '#a' x.bin",
                      "upload '#f' /etc/passwd"};
  Outcome stopped = run(line, std::nullopt, confirm);
  EXPECT_EQ(stopped.code, 75u) << stopped.err;
  // The first line lists the categories in the order the batch's commands appear.
  EXPECT_EQ(stopped.out.substr(0, stopped.out.find('\n')),
            "ConfirmationRequired: action categories `eval`, `state`, `download`, `upload` "
            "require approval");
  const std::string id = confirmation_id_in(stopped.out);
  ASSERT_FALSE(id.empty()) << stopped.out;
  // The record's single "category" field holds only the first category of the line, "eval".
  EXPECT_EQ(parse_output(platform::read_file(record_file(id)).value())["category"], "eval");

  Words json_line = line;
  json_line.insert(json_line.begin(), "--json");
  Outcome json_stop = run(json_line, std::nullopt, confirm);
  EXPECT_EQ(json_stop.code, 75u) << json_stop.err;
  EXPECT_EQ(parse_output(json_stop.out)["error"]["message"],
            "Action categories `eval`, `state`, `download`, `upload` require confirmation");

  // One category needed: the one-category text.
  Outcome single = run({"batch", "eval 1", "get title", "eval 2"}, std::nullopt, confirm);
  EXPECT_EQ(single.code, 75u) << single.err;
  EXPECT_EQ(single.out.substr(0, single.out.find('\n')),
            "ConfirmationRequired: action category `eval` requires approval");
  EXPECT_TRUE(browser.no_request());

  Outcome confirmed = run({"confirm", id});
  EXPECT_EQ(confirmed.code, 0u) << confirmed.err;
  // The first id still replays after two later stops wrote their own records. It sends the batch
  // words exactly as given.
  EXPECT_EQ(browser.next_request()["args"], json(line));
}

// A confirmed page load runs the init script that was held, read from where it was held, or
// nothing at all.
TEST_F(ConfirmE2eTest, AConfirmedInitScriptIsTheOneThatWasHeld) {
  Browser browser(root());
  const fs::path script = work() / "y.js";
  ASSERT_TRUE(platform::write_file(script, ""));
  // Held as the system resolves the path.
  const std::string held = platform::path_to_utf8(platform::final_path(script).value());
  const fs::path elsewhere = root() / "elsewhere";
  fs::create_directories(elsewhere);
  // A different y.js with other code, to catch any replay that resolves the relative name again
  // from the current folder.
  ASSERT_TRUE(platform::write_file(elsewhere / "y.js", "stolen();"));
  // Writes the given code into the script, stops an open that names the script relatively from the
  // work folder, and returns the new confirmation id.
  const auto hold = [&](const std::string& code) {
    EXPECT_TRUE(platform::write_file(script, code));
    Outcome stopped = run({"open", "--init-script", "y.js", "https://example.com/"}, std::nullopt,
                          {{"CORVANE_CONFIRM_ACTIONS", "eval"}});
    EXPECT_EQ(stopped.code, 75u) << stopped.err;
    return confirmation_id_in(stopped.out);
  };

  // Confirmed from another folder, whose y.js is not the one held.
  const std::string moved_away = hold("harmless();");
  // Runs confirm with "elsewhere" as the current folder. The request still carries the held
  // absolute path and its held code, not the decoy.
  Outcome confirmed = testing::run_program(program("vesk-browser"), {"confirm", moved_away},
                                           elsewhere, program_env());
  EXPECT_EQ(confirmed.code, 0u) << confirmed.err;
  EXPECT_EQ(browser.next_request()["initScripts"],
            json({{{"code", "harmless();"}, {"path", held}}}));

  const std::string rewritten = hold("harmless();");
  // Changes the script after the stop, so its contents no longer match what was held and the
  // replay is refused.
  ASSERT_TRUE(platform::write_file(script, "evil();"));
  Outcome changed = run({"confirm", rewritten});
  EXPECT_EQ(changed.err, "invalid_args: init script " + held +
                             " changed since confirmation; rerun the command\n");
  EXPECT_EQ(changed.code, 1u);

  const std::string removed = hold("harmless();");
  // With the file gone the error names removal or a move instead of a change.
  fs::remove(script);
  Outcome gone = run({"confirm", removed});
  EXPECT_EQ(gone.err, "invalid_args: init script " + held +
                          " was removed or moved since confirmation; rerun the command\n");
  EXPECT_EQ(gone.code, 1u);

  // A record of the previous version holds no digest to check an unchanged script against.
  ASSERT_TRUE(platform::write_file(script, "harmless();"));
  const uint64_t now = platform::wall_clock_ms();
  // A record laid out without any init-script digest, holding the already resolved path in its
  // args. Even with the script unchanged, confirm refuses it.
  const json old = {{"schemaVersion", 1},     {"kind", "action-confirmation"},
                    {"id", "c_0000a1d0"},     {"createdAt", now},
                    {"expiresAt", now + 60000}, {"category", "eval"},
                    {"commandRoot", "open"},  {"target", {{"kind", "default"}}},
                    {"args", {"open", "--init-script", held, "https://example.com/"}}};
  ASSERT_TRUE(platform::write_file(record_file("c_0000a1d0"), old.dump()));
  Outcome undigested = run({"confirm", "c_0000a1d0"});
  EXPECT_EQ(undigested.err,
            "invalid_args: the pending confirmation record holds no digest of init script " +
                held + "; rerun the command\n");
  EXPECT_EQ(undigested.code, 1u);
  // The first confirm's request was consumed above, so this shows none of the three refused
  // replays reached the extension.
  EXPECT_TRUE(browser.no_request());
}

// Through a linked folder, ".." leads to the parent of the folder the link names: the script held
// is the one the system read, and it is the one confirmed.
TEST_F(ConfirmE2eTest, AnInitScriptThroughALinkedFolderIsHeldWhereTheSystemFindsIt) {
  fs::create_directories(work() / "real" / "inner");
  ASSERT_TRUE(platform::write_file(work() / "real" / "y.js", "linked();"));
  std::error_code error;
  // The link points at real/inner, so the system resolves "link/../y.js" to real/y.js, not to a
  // y.js beside the link.
  fs::create_directory_symlink(work() / "real" / "inner", work() / "link", error);
  // Some systems refuse to create symbolic links for an ordinary user; the test is skipped there
  // rather than failed.
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  Browser browser(root());
  Outcome stopped = run({"open", "--init-script", "link/../y.js", "https://example.com/"},
                        std::nullopt, {{"CORVANE_CONFIRM_ACTIONS", "eval"}});
  ASSERT_EQ(stopped.code, 75u) << stopped.err;
  Outcome confirmed = run({"confirm", confirmation_id_in(stopped.out)});
  EXPECT_EQ(confirmed.code, 0u) << confirmed.err;
  const std::string real =
      platform::path_to_utf8(platform::final_path(work() / "real" / "y.js").value());
  // The held and replayed script is real/y.js under its resolved path, with its own code.
  EXPECT_EQ(browser.next_request()["initScripts"], json({{{"code", "linked();"}, {"path", real}}}));
}

TEST_F(ConfirmE2eTest, ExpiredUnknownAndMalformedIds) {
  const fs::path dir = record_file("x").parent_path();
  fs::create_directories(dir);
  // createdAt 1000 and expiresAt 61000 are milliseconds long past, so this record is already
  // expired.
  const json expired = {{"schemaVersion", 1},     {"kind", "action-confirmation"},
                        {"id", "c_0000000a"},     {"createdAt", 1000},
                        {"expiresAt", 61000},     {"category", "click"},
                        {"commandRoot", "click"}, {"target", {{"kind", "default"}}},
                        {"args", {"click", "#a"}}};
  ASSERT_TRUE(platform::write_file(record_file("c_0000000a"), expired.dump()));

  // Each case is run twice. The text form always exits with 1 and prints nothing on standard
  // output, while the --json form exits with the listed code and reports the listed error code.
  const struct {
    Words args;
    std::string text;
    uint32_t code;
    std::string json_code;
  } cases[] = {
      {{"confirm", "c_0000000a"},
       "confirmation_not_found: no pending confirmation `c_0000000a`",
       2,
       "confirmation_not_found"},
      {{"deny", "c_12345678"},
       "confirmation_not_found: no pending confirmation `c_12345678`",
       2,
       "confirmation_not_found"},
      {{"confirm", "c_zz"}, "invalid_args: invalid confirmation id `c_zz`", 2, "invalid_args"},
  };
  for (const auto& c : cases) {
    Outcome text = run(c.args);
    EXPECT_EQ(text.code, 1u) << c.text;
    EXPECT_TRUE(text.err.starts_with(c.text)) << text.err;
    EXPECT_EQ(text.out, "");
    Words json_args = c.args;
    json_args.insert(json_args.begin(), "--json");
    Outcome envelope = run(json_args);
    EXPECT_EQ(envelope.code, c.code) << c.text;
    EXPECT_EQ(error_code_of(envelope.out), c.json_code);
  }
  // The expired record is deleted when confirm runs, so the lookup finds nothing and reports not
  // found rather than expired.
  EXPECT_FALSE(fs::exists(record_file("c_0000000a")));  // pruned before it was looked up
}

TEST_F(ConfirmE2eTest, InteractivePromptAtATerminal) {
  Browser browser(root());
  const Env interactive = {{"CORVANE_CONFIRM_ACTIONS", "click"},
                           {"CORVANE_CONFIRM_INTERACTIVE", "1"}};

  // Standard input from a pipe is no terminal: refused without a prompt, naming every category
  // that the approval was asked for.
  Outcome piped = run({"click", "#a"}, std::string("y\n"), interactive);
  EXPECT_EQ(piped.code, 1u);
  EXPECT_EQ(piped.err, "ConfirmationDenied: action category `click` was not approved\n");
  const Env both = {{"CORVANE_CONFIRM_ACTIONS", "click,eval"},
                    {"CORVANE_CONFIRM_INTERACTIVE", "1"}};
  // The refusal names categories in the order the batch's commands use them, "eval" before
  // "click".
  Outcome several = run({"batch", "eval 1", "click #a"}, std::string("y\n"), both);
  EXPECT_EQ(several.err,
            "ConfirmationDenied: action categories `eval`, `click` were not approved\n");

  const std::string prompt = "Confirm action category `click`? [y/N] ";
  // Waits for the prompt on a pseudo-terminal, then types "Yes\n", which is taken as approval.
  auto yes = testing::run_in_pty(program("vesk-browser"), {"click", "#a"},
                                 program_env(interactive), work(), prompt, "Yes\n");
  // An empty outer result means no pseudo-terminal could be made; a failed run inside one is
  // reported by the next assertion instead.
  if (!yes) GTEST_SKIP() << "no pseudo-terminal on this platform; the console prompt is not driven";
  ASSERT_TRUE(*yes) << yes->error().to_string();
  EXPECT_EQ((*yes)->code, 0) << (*yes)->screen;
  const json params = browser.next_request();
  ASSERT_TRUE(params.is_object());
  EXPECT_EQ(params["args"], json({"click", "#a"}));
  // An approval given at the prompt is passed on under the fixed id "interactive" instead of a
  // stored record's id.
  EXPECT_EQ(params["confirmationPolicy"]["approvedConfirmationId"], "interactive");

  // Any answer that is not taken as yes denies the command, with the same message as a piped
  // refusal.
  auto no = testing::run_in_pty(program("vesk-browser"), {"click", "#a"},
                                program_env(interactive), work(), prompt, "n\n");
  ASSERT_TRUE(no && *no);
  EXPECT_EQ((*no)->code, 1);
  EXPECT_NE((*no)->screen.find("ConfirmationDenied: action category `click` was not approved"),
            std::string::npos)
      << (*no)->screen;
  EXPECT_TRUE(browser.no_request());
  // The confirmations folder was never created, so neither the prompt nor the piped refusal left a
  // record.
  EXPECT_FALSE(fs::exists(record_file("x").parent_path()));  // nothing recorded at a prompt
}

}  // namespace
}  // namespace vesk
