// state save, state load and the --state preload end to end: the real vesk-browser against the
// real vesk-browser-host, whose extension is the fake one answering "state export" and
// "state import" from a script.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "domain_policy/domain_policy.h"
#include "inspected_state/inspected_state.h"
#include "platform/platform.h"
#include "state_fixture.h"
#include "state_file/receipts.h"
#include "state_file/state_file_io.h"
#include "state_save_load/state_load.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using state_test::Browser;
using testing::Env;
using testing::Outcome;
using Words = std::vector<std::string>;

// Parses without exceptions. Output that is not JSON becomes an empty object, so a lookup such as
// ["data"] on it gives null and the expectation fails with a readable mismatch instead of a parse
// exception ending the test.
json parse(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json::object() : value;
}

// The codes of a list of warning objects, in order.
std::vector<std::string> codes(const json& warnings) {
  std::vector<std::string> out;
  // A warning without a "code" contributes an empty string rather than being skipped, so the
  // positions of the other codes still line up when whole lists are compared in order.
  for (const json& w : warnings) out.push_back(w.value("code", ""));
  return out;
}

// The id in the text form of the ConfirmationRequired output.
std::string id_in(const std::string& out) {
  std::smatch m;
  // Only "confirmationId: c_" followed by exactly eight lowercase hex digits and a newline
  // matches. With no match the result is an empty string, which callers check before using the id.
  if (!std::regex_search(out, m, std::regex("confirmationId: (c_[0-9a-f]{8})\n"))) return "";
  return m[1];
}

std::string warning_line(const PolicyWarning& w) {
  // The newline comes first because text output puts each warning line after the main result line;
  // callers add the final "\n" themselves.
  return "\nWarning [" + w.code + "]: " + w.message;
}

// The export's answer: a page with a query, a forged session id and profile name, storage keys
// out of order.
json export_reply(const std::string& url = "https://app.test/dash?tab=2",
                  const std::string& origin = "https://app.test") {
  // The forged sessionId and profileName, the undeclared "ignored" key, the query on the URL and
  // the b-before-a storage order are what SaveWritesTheExportedOrigin checks the saved file
  // against.
  return state_test::reply(
      "state", {{"ok", true},
                {"result",
                 {{"source",
                   {{"url", url}, {"origin", origin}, {"sessionId", "forged"},
                    {"profileName", "forged"}}},
                  {"cookies", json::array({{{"name", "sid"}, {"value", "1"}}})},
                  {"localStorage", {{"b", "2"}, {"a", "1"}}},
                  {"sessionStorage", json::object()},
                  {"ignored", 1}}}});
}

// Counts come from kStateFile: one cookie, one localStorage key ("theme"), no sessionStorage. The
// display URL has lost "?tab=2#top", and reloaded=true comes from import_reply.
const std::string kLoadedText =
    "Loaded active-origin state for https://app.test (https://app.test/dash) from app.json (1 "
    "cookie(s), 1 localStorage key(s), 0 sessionStorage key(s); reloaded=true)";

class StateIoE2eTest : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Every test starts with work/app.json holding kStateFile; several tests later overwrite, grow
    // or rename it and rely on this fresh copy.
    ASSERT_TRUE(platform::write_file(work() / "app.json", state_test::kStateFile));
  }
  Outcome run(const Words& args, const Env& extra = {}) { return run_cli(args, extra); }
  json script(json replies) { return state_test::script(std::move(replies)); }
  // Records a receipt for work/app.json as `state inspect --record` would, at `at`.
  fs::path record_receipt(uint64_t at, std::string_view version = TOOL_VERSION) {
    auto loaded = open_state_file(work() / "app.json", "app.json");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    auto recorded = record_inspection_receipt(*loaded, at, version);
    EXPECT_TRUE(recorded) << recorded.error().to_string();
    // The receipt's path is returned so a test can check that it was swept away or can edit its
    // contents.
    return recorded->path;
  }
};

TEST_F(StateIoE2eTest, SaveWritesTheExportedOrigin) {
  // A single scripted export reply is enough for every save in this test, because each rule
  // matches on the first word "state".
  Browser browser(root(), script({export_reply()}));

  // The allowlist flag makes the extension request carry an enabled domainPolicy with the listed
  // pattern, as the next expectation shows.
  Outcome saved = run({"--allowed-domains", "app.test", "state", "save", ".vesk-state/app.json"});
  ASSERT_EQ(saved.code, 0u) << saved.err;
  EXPECT_EQ(saved.out,
            "Saved active-origin state for https://app.test (https://app.test/dash) to "
            ".vesk-state/app.json (1 cookie(s), 2 localStorage key(s), 0 sessionStorage key(s))\n");
  EXPECT_EQ(browser.next_request(),
            json({{"args", {"state", "export"}},
                  {"domainPolicy", {{"enabled", true}, {"patterns", {"app.test"}}}}}));
  auto written = platform::read_file(work() / ".vesk-state" / "app.json");
  ASSERT_TRUE(written);
  // The written file ends right at the closing brace, with no trailing newline.
  EXPECT_TRUE(written->ends_with("}"));
  const json file = json::parse(*written);
  // The answering session replaces whatever the extension said of itself.
  EXPECT_EQ(file["source"], json({{"url", "https://app.test/dash"},
                                  {"origin", "https://app.test"},
                                  {"sessionId", browser.session_id}}));
  // The spacing after the colon shows the file is pretty-printed, and "a" comes before "b" even
  // though the export listed "b" first.
  EXPECT_LT(written->find("\"a\": \"1\""), written->find("\"b\": \"2\""));
  EXPECT_FALSE(file.contains("ignored"));

  // JSON: the path warning first, then the allowlist's, then the ignored flags'.
  Outcome outside = run({"--json", "--headed", "--no-allowed-domains", "state", "save", "out.json"},
                        {{"CORVANE_ALLOWED_DOMAINS", "app.test"}});
  ASSERT_EQ(outside.code, 0u) << outside.err;
  const json envelope = parse(outside.out);
  const json& data = envelope["data"];
  EXPECT_EQ(data["path"], "out.json");
  EXPECT_EQ(data["cookies"], 1);
  EXPECT_EQ(data["localStorageKeys"], 2);
  // bytesWritten must equal the real size of the file on disk.
  EXPECT_EQ(data["bytesWritten"], fs::file_size(work() / "out.json"));
  EXPECT_EQ(codes(data["warnings"]),
            (std::vector<std::string>{"STATE_FILE_OUTSIDE_RECOMMENDED_DIR",
                                      "DOMAIN_POLICY_OVERRIDDEN", "IGNORED_GLOBAL_FLAG"}));
  EXPECT_EQ(envelope["warnings"], data["warnings"]);
  // With the allowlist turned off, the request has no domainPolicy key at all.
  EXPECT_EQ(browser.next_request(), json({{"args", {"state", "export"}}}));

  // Text: only the saved line and the allowlist's warning line.
  Outcome text = run({"--no-allowed-domains", "state", "save", "out.json"},
                     {{"CORVANE_ALLOWED_DOMAINS", "app.test"}});
  // out.json is still outside .vesk-state here, yet the text form shows no path warning line.
  EXPECT_EQ(text.out, "Saved active-origin state for https://app.test (https://app.test/dash) to "
                      "out.json (1 cookie(s), 2 localStorage key(s), 0 sessionStorage key(s))" +
                          warning_line(domain_policy_overridden_warning()) + "\n");

  // An absolute path inside the working directory's .vesk-state carries no path warning.
  const std::string absolute = platform::path_to_utf8(work() / ".vesk-state" / "a" / "b.json");
  Outcome inside = run({"--json", "state", "save", absolute});
  ASSERT_EQ(inside.code, 0u) << inside.err;
  // When there are no warnings the "warnings" key is absent, not an empty array.
  EXPECT_FALSE(parse(inside.out)["data"].contains("warnings")) << inside.out;
  EXPECT_TRUE(fs::exists(work() / ".vesk-state" / "a" / "b.json"));
}

TEST_F(StateIoE2eTest, SaveNeedsALiveSessionAndAnHttpPage) {
  const std::string no_session =
      "session_not_found: state save requires a live vesk-browser session for profile name "
      "`work`. Run `vesk-browser --session-name work open <url>` first.";
  // No Browser exists yet in this test, so no session is live for any of these three runs.
  Outcome by_name = run({"--session-name", "work", "state", "save", "x.json"});
  EXPECT_EQ(by_name.code, 1u);
  EXPECT_EQ(by_name.err, no_session + "\n");
  Outcome by_name_json = run({"--json", "--session-name", "work", "state", "save", "x.json"});
  EXPECT_EQ(by_name_json.code, 1u);
  EXPECT_EQ(parse(by_name_json.out)["error"]["code"], "session_not_found");
  // Without --session-name the error changes from session_not_found to extension_disconnected.
  Outcome none = run({"state", "save", "x.json"});
  EXPECT_EQ(none.code, 1u);
  EXPECT_EQ(none.err, "extension_disconnected: no live Firefox extension session found\n");

  // An about:blank page with origin "null" is refused for not being http(s).
  Browser blank(root(), script({export_reply("about:blank", "null")}));
  Outcome not_http = run({"--json", "state", "save", "x.json"});
  // In JSON mode invalid_args exits 2, while the text-mode errors above exit 1.
  EXPECT_EQ(not_http.code, 2u);
  EXPECT_EQ(parse(not_http.out)["error"]["message"],
            "invalid_args: state files require an http(s) source URL");
  // The refusal happens before anything is written.
  EXPECT_FALSE(fs::exists(work() / "x.json"));
}

TEST_F(StateIoE2eTest, LoadSendsTheCompactRecordAndReportsTheReply) {
  Browser browser(root(), script({state_test::import_reply()}));

  Outcome text = run({"state", "load", "app.json"});
  ASSERT_EQ(text.code, 0u) << text.err;
  EXPECT_EQ(text.out, kLoadedText + "\n");
  // The sent record is the file rewritten compactly. The URL loses its query and fragment, the
  // null profileName and the undeclared "extra" key are dropped, the cookie keys are sorted and an
  // empty sessionStorage is added.
  EXPECT_EQ(browser.next_request(),
            json({{"args", {"state", "import", state_test::kCompactStateFile}}}));

  // --headless is ignored by state load, so its warning follows the extension's two warnings.
  Outcome envelope = run({"--json", "--headless", "state", "load", "app.json"});
  ASSERT_EQ(envelope.code, 0u) << envelope.err;
  const json data = parse(envelope.out)["data"];
  json warnings = state_test::extension_warnings();
  warnings.push_back(ignored_flag_warning("--headless"));
  // statePolicy is built from the value an unset VESK_BROWSER_REQUIRE_INSPECTED_STATE would give,
  // since no such variable is passed to this run.
  EXPECT_EQ(data, json({{"text", kLoadedText},
                        {"path", "app.json"},
                        {"origin", "https://app.test"},
                        {"displayUrl", "https://app.test/dash"},
                        {"cookiesSet", 1},
                        {"localStorageKeys", 1},
                        {"sessionStorageKeys", 0},
                        {"reloaded", true},
                        {"warnings", warnings},
                        {"statePolicy",
                         state_policy_status_to_value(state_policy_status_from_env_value({}))}}));
  // The JSON run's request is drained so the next Browser's requests are not confused with it.
  browser.next_request();

  // A reply whose cookiesSet is no count and that says nothing of a reload.
  Browser plain(root(), script({state_test::reply(
                            "state", {{"ok", true}, {"result", {{"cookiesSet", -1}}}})}));
  // With two live sessions, --session picks the plain one explicitly.
  Outcome defaults = run({"--session", plain.session_id, "state", "load", "app.json"});
  ASSERT_EQ(defaults.code, 0u) << defaults.err;
  // Even with cookiesSet -1, the line still reports 1 cookie, and a reply without "reloaded"
  // prints reloaded=false.
  EXPECT_TRUE(defaults.out.ends_with("(1 cookie(s), 1 localStorage key(s), 0 sessionStorage "
                                     "key(s); reloaded=false)\n"))
      << defaults.out;
}

TEST_F(StateIoE2eTest, LoadWarningsComeInOrderAndErrorsCarryThem) {
  Browser browser(root(), script({state_test::import_reply()}));
  // The environment requires inspection and sets an allowlist; each flag in `both` overrides one
  // of them, and each override produces its own warning.
  const Env overridden = {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"},
                          {"CORVANE_ALLOWED_DOMAINS", "app.test"}};
  const Words both = {"--no-allowed-domains", "state", "load", "app.json",
                      "--no-require-inspected"};
  const std::string lines = warning_line(state_policy_overridden_warning()) +
                            warning_line(domain_policy_overridden_warning());

  Outcome text = run(both, overridden);
  ASSERT_EQ(text.code, 0u) << text.err;
  // The text form shows the state-policy line before the domain-policy line; the extension's EXT_A
  // and EXT_B do not appear in text.
  EXPECT_EQ(text.out, kLoadedText + lines + "\n");
  browser.next_request();

  Words json_words = both;
  // Inserting at the front keeps the global flags ahead of the subcommand.
  json_words.insert(json_words.begin(), {"--json", "--headed"});
  Outcome envelope = run(json_words, overridden);
  ASSERT_EQ(envelope.code, 0u) << envelope.err;
  const json data = parse(envelope.out)["data"];
  EXPECT_EQ(codes(data["warnings"]),
            (std::vector<std::string>{"EXT_A", "EXT_B", "STATE_POLICY_OVERRIDDEN",
                                      "DOMAIN_POLICY_OVERRIDDEN", "IGNORED_GLOBAL_FLAG"}));
  // A flag that overrides the environment is reported as the policy's source.
  EXPECT_EQ(data["statePolicy"]["source"], "flag");
  EXPECT_EQ(data["statePolicy"]["requireInspectedStateLoads"], false);
  browser.next_request();

  // The allowlist's refusal carries its own warnings only; a missing file carries both kinds.
  const Env elsewhere = {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"},
                         {"CORVANE_ALLOWED_DOMAINS", "other.test"}};
  Outcome refused = run({"state", "load", "app.json", "--no-require-inspected"}, elsewhere);
  EXPECT_EQ(refused.code, 1u);
  // The error is the whole of stderr, so no warning line follows this refusal.
  EXPECT_EQ(refused.err,
            "DomainPolicyError: host `app.test` is outside the active domain allowlist "
            "(other.test)\n");
  Outcome missing = run({"state", "load", "--no-require-inspected", "gone.json"}, elsewhere);
  EXPECT_EQ(missing.code, 1u);
  // A missing file is only reported after the overrides are applied, so its error is followed by
  // the state-policy warning line.
  EXPECT_TRUE(missing.err.starts_with("invalid_args: failed to read state file gone.json: "))
      << missing.err;
  EXPECT_TRUE(missing.err.ends_with(warning_line(state_policy_overridden_warning()) + "\n"))
      << missing.err;
  Outcome missing_json =
      run({"--json", "state", "load", "gone.json", "--no-require-inspected"}, elsewhere);
  EXPECT_EQ(missing_json.code, 2u);
  // In JSON mode these warnings sit at the envelope's top level, since there is no data.
  EXPECT_EQ(codes(parse(missing_json.out)["warnings"]),
            std::vector<std::string>{"STATE_POLICY_OVERRIDDEN"});
  // Neither the refusal nor the missing files sent anything after the two drained loads.
  EXPECT_TRUE(browser.no_request());
}

// A state whose import cannot fit one native message: saving it says so, and loading it, also
// before a browser command, is refused before anything is sent.
TEST_F(StateIoE2eTest, AStateTooLargeForOneNativeMessage) {
  json big = export_reply();
  // Each quote takes two bytes in the export and four in the import's line.
  big["actions"][0]["respond"]["result"]["localStorage"]["big"] = std::string(300'000, '"');
  Browser browser(root(), script({big}));

  Outcome saved = run({"--json", "state", "save", ".vesk-state/big.json"});
  ASSERT_EQ(saved.code, 0u) << saved.err;
  browser.next_request();
  auto loaded = open_state_file(work() / ".vesk-state" / "big.json", "big.json");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  // The expected size comes from the same request builder, with an empty DomainPolicy, and is not
  // a hard-coded number.
  const uint64_t message =
      state_import_message_bytes(state_import_request(DomainPolicy{}).value(), loaded->file);
  EXPECT_GT(message, 1048576u);
  const std::string sizes = " is " + std::to_string(loaded->bytes) +
                            " bytes; its import request would be " + std::to_string(message) +
                            " bytes, over the 1048576-byte limit of one native message";
  EXPECT_EQ(parse(saved.out)["data"]["warnings"],
            json::array({{{"code", "STATE_FILE_TOO_LARGE_TO_LOAD"},
                          {"feature", "state save"},
                          {"message", "State file .vesk-state/big.json" + sizes +
                                          ", so `state load` cannot load it back."}}}));
  // The text save writes to the same path again, so the sizes in the expected warning still hold.
  Outcome text = run({"state", "save", ".vesk-state/big.json"});
  EXPECT_TRUE(text.out.starts_with("Saved active-origin state for ")) << text.out;
  EXPECT_NE(text.out.find("\nWarning [STATE_FILE_TOO_LARGE_TO_LOAD]: State file .vesk-state/big.json" +
                          sizes + ", so `state load` cannot load it back.\n"),
            std::string::npos)
      << text.out;
  browser.next_request();

  const std::string refused = "invalid_args: state file .vesk-state/big.json" + sizes;
  // Text load exits 1 and JSON load exits 2 with the same message; the --state preload is refused
  // before the snapshot command is sent.
  Outcome load = run({"state", "load", ".vesk-state/big.json"});
  EXPECT_EQ(load.code, 1u);
  EXPECT_EQ(load.err, refused + "\n");
  Outcome load_json = run({"--json", "state", "load", ".vesk-state/big.json"});
  EXPECT_EQ(load_json.code, 2u);
  EXPECT_EQ(parse(load_json.out)["error"]["message"], refused);
  Outcome preload = run({"--state", ".vesk-state/big.json", "snapshot"});
  EXPECT_EQ(preload.code, 1u);
  EXPECT_EQ(preload.err, refused + "\n");
  // Only the two saves reached the extension; the request for each was drained above.
  EXPECT_TRUE(browser.no_request());
}

TEST_F(StateIoE2eTest, RequireInspectedChecksTheReceiptAfterTheGate) {
  Browser browser(root(), script({state_test::import_reply()}));
  const Words load = {"state", "load", "app.json", "--require-inspected"};
  const std::string no_receipt =
      "invalid_args: state file has no fresh inspection receipt; run `state inspect --record "
      "<path>` before `state load --require-inspected`: ";

  Outcome missing = run(load);
  EXPECT_EQ(missing.code, 1u);
  EXPECT_TRUE(missing.err.starts_with(no_receipt)) << missing.err;
  Outcome missing_json = run({"state", "load", "--json", "--require-inspected", "app.json"});
  EXPECT_EQ(missing_json.code, 2u);
  EXPECT_EQ(parse(missing_json.out)["error"]["code"], "invalid_args");
  // The gate comes first: without a receipt the load is still stopped for confirmation.
  Outcome stopped = run({"--confirm-actions", "state", "state", "load", "app.json",
                         "--require-inspected"});
  // The first "state" is the value of --confirm-actions; exit code 75 is the stop for
  // confirmation.
  EXPECT_EQ(stopped.code, 75u) << stopped.err;

  // A stale receipt is swept away before the check.
  const fs::path stale = record_receipt(platform::wall_clock_ms() - RECEIPT_TTL_MS - 1000);
  Outcome swept = run(load);
  EXPECT_TRUE(swept.err.starts_with(no_receipt)) << swept.err;
  EXPECT_FALSE(fs::exists(stale));

  // A receipt that disagrees with its file.
  const fs::path edited = record_receipt(platform::wall_clock_ms());
  json receipt = json::parse(platform::read_file(edited).value());
  // Changing only the recorded origin makes the receipt disagree with the file, which gives a
  // different message from having no receipt.
  receipt["origin"] = "https://other.test";
  ASSERT_TRUE(platform::write_file(edited, receipt.dump()));
  Outcome changed = run(load);
  EXPECT_EQ(changed.err,
            "invalid_args: state file changed since inspection; rerun `state inspect --record "
            "<path>`\n");
  // None of the refused loads reached the extension.
  EXPECT_TRUE(browser.no_request());

  // A fresh receipt; the variable requires it as the flag does.
  record_receipt(platform::wall_clock_ms());
  Outcome fresh = run({"--json", "state", "load", "app.json"},
                      {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", " yes "}});
  ASSERT_EQ(fresh.code, 0u) << fresh.err;
  const json data = parse(fresh.out)["data"];
  EXPECT_EQ(data["statePolicy"]["requireInspectedStateLoads"], true);
  EXPECT_EQ(data["statePolicy"]["source"], "env");
  // A load that meets its requirement adds no policy warning, only the extension's own two.
  EXPECT_EQ(codes(data["warnings"]), (std::vector<std::string>{"EXT_A", "EXT_B"}));
  browser.next_request();

  // Recorded by another version: the load goes on and says so in JSON only.
  record_receipt(platform::wall_clock_ms(), "0.1.0");
  Outcome other_text = run(load);
  EXPECT_EQ(other_text.out, kLoadedText + "\n");
  browser.next_request();
  Outcome other = run({"--json", "--headed", "state", "load", "app.json", "--require-inspected"});
  ASSERT_EQ(other.code, 0u) << other.err;
  EXPECT_EQ(codes(parse(other.out)["data"]["warnings"]),
            (std::vector<std::string>{"EXT_A", "EXT_B", "STATE_INSPECTION_TOOL_VERSION_CHANGED",
                                      "IGNORED_GLOBAL_FLAG"}));
  browser.next_request();

  // One byte more and the file is another file.
  ASSERT_TRUE(platform::write_file(work() / "app.json", state_test::kStateFile + " "));
  Outcome grown = run(load);
  EXPECT_TRUE(grown.err.starts_with(no_receipt)) << grown.err;
  EXPECT_TRUE(browser.no_request());
}

TEST_F(StateIoE2eTest, PreloadLoadsBeforeTheBrowserCommand) {
  // Three rules, matched by the request's first word: the import, a snapshot with text, and a get
  // whose result has no text.
  Browser browser(root(), script({state_test::import_reply(),
                                  state_test::reply("snapshot", {{"ok", true}, {"result", {{"text", "tree"}}}}),
                                  state_test::reply("get", {{"ok", true}, {"result", {{"value", 1}}}})}));

  Outcome text = run({"--state", "app.json", "snapshot"});
  ASSERT_EQ(text.code, 0u) << text.err;
  EXPECT_EQ(text.out, "tree\n");
  // The import is sent and answered before the browser command.
  EXPECT_EQ(browser.next_request()["args"][1], "import");
  EXPECT_EQ(browser.next_request(), json({{"args", {"snapshot"}}}));

  Outcome envelope = run({"--json", "--state", "app.json", "snapshot"});
  ASSERT_EQ(envelope.code, 0u) << envelope.err;
  const json printed = parse(envelope.out);
  EXPECT_EQ(printed["data"]["text"], "tree");
  const json& state_load = printed["data"]["stateLoad"];
  EXPECT_EQ(state_load["text"], kLoadedText);
  // With no policy variable set, the preload's load reports "default" as its source.
  EXPECT_EQ(state_load["statePolicy"]["source"], "default");
  EXPECT_EQ(state_load["warnings"], state_test::extension_warnings());
  // The extension's warnings stay inside stateLoad, and the envelope's own list is empty.
  EXPECT_EQ(printed["warnings"], json::array());
  browser.next_request();
  // Both the import and the snapshot request of the JSON run are drained.
  browser.next_request();

  // A result without a text is printed whole: the load and the preload warning show.
  Outcome whole = run({"--state", "app.json", "get", "value"});
  ASSERT_EQ(whole.code, 0u) << whole.err;
  const json result = parse(whole.out);
  EXPECT_EQ(result["value"], 1);
  EXPECT_EQ(result["stateLoad"]["path"], "app.json");
  // Only here, where the result is printed whole, does the STATE_PRELOAD_APPLIED warning appear in
  // the output.
  EXPECT_EQ(result["warnings"],
            json::array({{{"code", "STATE_PRELOAD_APPLIED"},
                          {"feature", "--state"},
                          {"message", "Loaded state from app.json before running the browser "
                                      "command."}}}));
  browser.next_request();
  browser.next_request();

  // Failures of the load, and refusals before it, send nothing.
  Outcome missing = run({"--state", "gone.json", "snapshot"});
  EXPECT_EQ(missing.code, 1u);
  EXPECT_TRUE(missing.err.starts_with("invalid_args: failed to read state file gone.json: "))
      << missing.err;
  // The same missing file exits 2 in JSON mode.
  EXPECT_EQ(run({"--json", "--state", "gone.json", "snapshot"}).code, 2u);
  // "close" directly, and "batch quit" inside a batch, are both refused with --state before
  // anything runs.
  for (const Words& closing : {Words{"close"}, Words{"batch", "snapshot", "batch quit"}}) {
    Words args = {"--json", "--state", "app.json"};
    args.insert(args.end(), closing.begin(), closing.end());
    Outcome close = run(args);
    EXPECT_EQ(close.code, 2u) << closing.front();
    EXPECT_EQ(parse(close.out)["error"]["message"],
              "invalid_args: --state cannot be combined with close/quit/exit");
  }
  Outcome invalid = run({"--state", "app.json", "snapshot"},
                        {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "enabled"}});
  EXPECT_EQ(invalid.code, 1u);
  EXPECT_EQ(invalid.err,
            "invalid_args: VESK_BROWSER_REQUIRE_INSPECTED_STATE=\"enabled\" is not a valid policy "
            "value; expected one of 1/true/yes/on or 0/false/no/off\n");
  // None of the failures or refusals since the last drain sent a request.
  EXPECT_TRUE(browser.no_request());
}

// State imported by a batch line is judged by its origin as a loaded file is, with the same
// refusal, also in a preload's browser command; nothing of either is sent.
TEST_F(StateIoE2eTest, AnInlineImportIsJudgedByItsOrigin) {
  Browser browser(root(), script({state_test::import_reply()}));
  // The preload's own file is inside it.
  const Env allowlist = {{"CORVANE_ALLOWED_DOMAINS", "app.test"}};
  std::string evil = state_test::kCompactStateFile;
  for (const std::string from : {"https://app.test", "app.test"}) {
    for (size_t at = evil.find(from); at != std::string::npos; at = evil.find(from, at)) {
      evil.replace(at, from.size(), from.starts_with("https") ? "https://evil.test" : "evil.test");
      at += from.size();
    }
  }
  ASSERT_TRUE(platform::write_file(work() / "evil.json", evil));
  const std::string outside =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (app.test)\n";
  Outcome file = run({"state", "load", "evil.json"}, allowlist);
  EXPECT_EQ(file.err, outside);
  // The compact record contains no single quote, so wrapping it in single quotes keeps it one
  // batch argument.
  const std::string line = "state import '" + evil + "'";
  for (const Words& args : {Words{"batch", line}, Words{"--state", "app.json", "batch", line}}) {
    // The inline import is refused with exactly the message for loading evil.json, in both forms.
    Outcome inline_import = run(args, allowlist);
    EXPECT_EQ(inline_import.err, outside) << ::testing::PrintToString(args);
    EXPECT_EQ(inline_import.code, 1u);
  }
  EXPECT_TRUE(browser.no_request());

  // The same state inside the allowlist goes.
  Outcome allowed = run({"batch", line}, {{"CORVANE_ALLOWED_DOMAINS", "evil.test"}});
  EXPECT_EQ(allowed.code, 0u) << allowed.err;
  EXPECT_EQ(browser.next_request()["args"], json({"batch", line}));
}

TEST_F(StateIoE2eTest, ConfirmedSaveAndLoadAreReplayed) {
  {
    Browser exporter(root(), script({export_reply()}));
    // The recorded args below hold only the subcommand: "state" is the value of --confirm-actions,
    // and --headed is not kept.
    Outcome stopped = run({"--confirm-actions", "state", "--headed", "state", "save", "out.json"});
    ASSERT_EQ(stopped.code, 75u) << stopped.err;
    const std::string id = id_in(stopped.out);
    ASSERT_FALSE(id.empty()) << stopped.out;
    auto record = platform::read_file(data() / "confirmations" / (id + ".json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(parse(*record)["args"], json({"state", "save", "out.json"}));
    EXPECT_TRUE(exporter.no_request());

    // Replaying the record performs the export that the stop held back.
    Outcome confirmed = run({"--json", "confirm", id});
    ASSERT_EQ(confirmed.code, 0u) << confirmed.err;
    const json saved = parse(confirmed.out)["data"];
    EXPECT_EQ(saved["path"], "out.json");
    EXPECT_EQ(codes(saved["warnings"]),
              std::vector<std::string>{"STATE_FILE_OUTSIDE_RECOMMENDED_DIR"});
    EXPECT_EQ(exporter.next_request(), json({{"args", {"state", "export"}}}));
    EXPECT_TRUE(fs::exists(work() / "out.json"));
  }

  Browser importer(root(), script({state_test::import_reply()}));
  // A load that needed a receipt needs one when it is replayed, for the file as it is then,
  // whatever the confirm's own environment says.
  const Env required = {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"},
                        {"CORVANE_CONFIRM_ACTIONS", "state"}};
  // Each call stops a load for confirmation, which CORVANE_CONFIRM_ACTIONS=state requires, and
  // returns the id of the stored record.
  const auto stop = [&](const Env& env) {
    Outcome stopped = run({"state", "load", "app.json"}, env);
    EXPECT_EQ(stopped.code, 75u) << stopped.err;
    return id_in(stopped.out);
  };
  const std::string no_receipt =
      "invalid_args: state file has no fresh inspection receipt; run `state inspect --record "
      "<path>` before `state load --require-inspected`: ";
  const std::string uninspected = stop(required);
  auto kept = platform::read_file(data() / "confirmations" / (uninspected + ".json"));
  ASSERT_TRUE(kept);
  // The requirement active when the load was stopped is kept in the record's metadata.
  EXPECT_EQ(parse(*kept)["metadata"], json({{"requireInspectedState", true}}));
  // The confirm runs with no policy variable, yet the recorded requirement still refuses it.
  Outcome refused = run({"confirm", uninspected});
  EXPECT_EQ(refused.code, 1u);
  EXPECT_TRUE(refused.err.starts_with(no_receipt)) << refused.err;

  // Inspected and approved, then edited before the confirm.
  record_receipt(platform::wall_clock_ms());
  const std::string approved = stop(required);
  std::string edited = state_test::kStateFile;
  // Replacing the 6-byte "\"dark\"" with "\"light\"" changes the file after the receipt was
  // recorded.
  edited.replace(edited.find("\"dark\""), 6, "\"light\"");
  ASSERT_TRUE(platform::write_file(work() / "app.json", edited));
  Outcome changed = run({"--json", "confirm", approved});
  EXPECT_EQ(changed.code, 1u);
  // In JSON mode the refusal still goes to stderr, and stdout stays empty.
  EXPECT_EQ(changed.out, "");
  EXPECT_TRUE(changed.err.starts_with(no_receipt)) << changed.err;
  EXPECT_TRUE(importer.no_request());

  // The inspected content is loaded.
  ASSERT_TRUE(platform::write_file(work() / "app.json", state_test::kStateFile));
  // The file is back to its inspected content, so a fresh stop and confirm pass the check.
  Outcome confirmed = run({"--json", "confirm", stop(required)});
  ASSERT_EQ(confirmed.code, 0u) << confirmed.err;
  const json loaded = parse(confirmed.out)["data"];
  EXPECT_EQ(loaded["text"], kLoadedText);
  // A replayed load reports no statePolicy, unlike a direct one.
  EXPECT_FALSE(loaded.contains("statePolicy"));
  EXPECT_EQ(loaded["warnings"], state_test::extension_warnings());
  EXPECT_EQ(importer.next_request()["args"][2], state_test::kCompactStateFile);

  // A load recorded without the requirement keeps no metadata and checks no receipt, as
  // records of older versions.
  const std::string plain = stop({{"CORVANE_CONFIRM_ACTIONS", "state"}});
  kept = platform::read_file(data() / "confirmations" / (plain + ".json"));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(parse(*kept).contains("metadata"));
  ASSERT_TRUE(platform::write_file(work() / "app.json", edited));
  // The confirm runs with the requirement in its environment, yet a record without metadata checks
  // no receipt, even for the edited file.
  Outcome unchecked = run({"confirm", plain}, required);
  EXPECT_EQ(unchecked.code, 0u) << unchecked.err;
  EXPECT_EQ(importer.next_request()["args"][0], "state");
  // The original content is restored for the preload check below.
  ASSERT_TRUE(platform::write_file(work() / "app.json", state_test::kStateFile));

  // A preload stopped for its load records the load alone.
  Outcome preload = run({"--confirm-actions", "state", "--state", "app.json", "snapshot"});
  ASSERT_EQ(preload.code, 75u) << preload.err;
  const std::string id = id_in(preload.out);
  auto record = platform::read_file(data() / "confirmations" / (id + ".json"));
  ASSERT_TRUE(record);
  // The record holds the load alone; the snapshot is not in it.
  EXPECT_EQ(parse(*record)["args"], json({"state", "load", "app.json"}));

  // The replay's errors reach standard error, also in JSON mode.
  fs::rename(work() / "app.json", work() / "moved.json");
  Outcome failed = run({"--json", "confirm", id});
  EXPECT_EQ(failed.code, 1u);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(failed.err.starts_with("invalid_args: failed to read state file app.json: "))
      << failed.err;
  EXPECT_TRUE(importer.no_request());
}

}  // namespace
}  // namespace vesk
