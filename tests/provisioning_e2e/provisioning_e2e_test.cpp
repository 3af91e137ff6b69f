// Managed profiles, setup, the doctor and status end to end: the real vesk-browser, the real
// vesk-browser-host under the fake extension, and launcher records written as a launch would.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "launcher_record/launcher_record.h"
#include "platform/native_install.h"
#include "platform/native_path_syntax.h"
#include "platform/platform.h"
#include "support/fake_extension_driver.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Env;
using testing::Outcome;

// Passing nullptr and false makes nlohmann return a discarded value on malformed text instead of
// throwing, so a bad CLI output shows up as a failed comparison below.
json parse(const std::string& text) { return json::parse(text, nullptr, false); }

// True when the native build uses Windows path syntax; the tests use it to choose which refusal
// message to expect and to skip setup.
bool windows() { return platform::native_path_syntax() == platform::PathSyntax::kWindows; }

// Every CLI call in these tests goes through run(), which appends the registry variable to
// whatever environment a test passes.
class ProvisioningE2eTest : public testing::TempHome {
 protected:
  // Expected output is built from the platform layer's UTF-8 form of each path, the same text the
  // assertions compare against the CLI's output.
  static std::string text(const fs::path& p) { return platform::path_to_utf8(p); }
  // Parent folders are created first. A failing ASSERT here returns only from touch, so the
  // calling test goes on after it.
  static void touch(const fs::path& file, std::string_view bytes = "x") {
    ASSERT_TRUE(platform::create_dirs(file.parent_path()));
    ASSERT_TRUE(platform::write_file(file, bytes));
  }
  // The registry stand-in of the POSIX build, private to the test (Wine ignores it).
  Env env(Env extra = {}) const {
    // extra is taken by value, so the caller's Env is left unchanged and the registry entry is
    // always the last one.
    extra.emplace_back("VESK_BROWSER_REGISTRY_DIR", text(root() / "registry"));
    return extra;
  }
  // extra carries only what the test adds; env() puts the registry directory on top before run_cli
  // starts the program.
  Outcome run(const std::vector<std::string>& args, const Env& extra = {}) const {
    return run_cli(args, env(extra));
  }
  // The manifest path that the setup output is expected to name and that its contents are read
  // from after setup.
  fs::path manifest() const { return data() / "native-messaging" / "dev.vesk.browser_host.json"; }
};

// A profile that a launch started: its record names the live session of the fake extension.
TEST_F(ProvisioningE2eTest, ProfilesAndNamedSessionsGoThroughTheLauncherRecord) {
  // The script sends a heartbeat every 2000 ms and answers any request whose command is "get" with
  // ok and text "Work Title", which the named get below prints. The script goes under root().
  testing::FakeExtension browser(
      {.script = json{{"heartbeat_ms", 2000},
                      {"replies", json::array({{{"match", {{"command", "get"}}},
                                                {"actions", json::array({{{"respond",
                                                                           {{"ok", true},
                                                                            {"result", {{"text", "Work Title"}}}}}}})}}})}},
       .script_dir = root(),
       .env = program_env()});
  // This folder is never created, so the JSON row below reports exists as false.
  const fs::path profile = data() / "firefox-profiles" / "my work";
  // Pid 0 and start time 1700000000000 come back as launcherPid 0, launcherLive false and
  // startedAt in the JSON row. The session id ties the record to the fake extension.
  LauncherMetadata record{"my work", text(profile), "firefox", "extension", 0, 1700000000000,
                          "https://example.test/", browser.session_id, std::nullopt, std::nullopt, std::nullopt};
  // Written at profiles/<name>/launcher.json under data(), the same path the JSON row reports as
  // metadataPath.
  ASSERT_TRUE(write_launcher_metadata(data() / "profiles" / "my work" / "launcher.json", record));

  // Default is listed with only its path even though no record or folder exists for it. my work
  // shows the session and last URL taken from the record.
  Outcome listed = run({"profiles"});
  EXPECT_EQ(listed.out, "2 managed Firefox profile(s):\n- Default path=" +
                            text(data() / "firefox-profiles" / "Default") + "\n- my work live session=" +
                            browser.session_id + " lastUrl=https://example.test/ path=" +
                            text(profile) + "\n");
  EXPECT_EQ(listed.code, 0u);
  // rows holds Default first, so rows[1] is the recorded profile.
  const json rows = parse(run({"--json", "profiles"}).out)["data"]["profiles"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], json({{"activeUrl", nullptr},
                           {"exists", false},
                           {"lastLaunchUrl", "https://example.test/"},
                           {"launcherLive", false},
                           {"launcherPid", 0},
                           {"metadataPath", text(data() / "profiles" / "my work" / "launcher.json")},
                           {"name", "my work"},
                           {"path", text(profile)},
                           {"sessionId", browser.session_id},
                           {"startedAt", 1700000000000}}));

  // --session-name finds the session through the record.
  Outcome named = run({"--session-name", "my work", "get", "title"});
  // The name resolves through the record to the fake's session, and the reply's text is printed as
  // is.
  EXPECT_EQ(named.out, "Work Title\n");
  EXPECT_EQ(named.code, 0u);
  // The extension receives only the command words, with no session or profile fields added.
  EXPECT_EQ(browser.next_request(), json({{"args", {"get", "title"}}}));

  // The listings carry the profile's name.
  EXPECT_NE(run({"session", "list"}).out.find("- " + browser.session_id + " name=my work profile="),
            std::string::npos);
  // status shows the profile name for the live session.
  EXPECT_NE(run({"status"}).out.find(" name=my work "), std::string::npos);
  // cleanup's JSON names the profile for each live session it keeps.
  EXPECT_EQ(parse(run({"session", "cleanup", "--json"}).out)["data"]["liveSessions"][0]["profileName"],
            "my work");
  // The suggested prefix quotes the name because it contains a space.
  Outcome attach = run({"session", "attach", browser.session_id});
  EXPECT_EQ(attach.out, "Attached session " + browser.session_id + ".\nUse: vesk-browser --session " +
                            browser.session_id +
                            " <command>\nReusable profile: vesk-browser --session-name 'my work' "
                            "<command>\n");
  // JSON mode gives the same quoted prefix that the text output prints.
  EXPECT_EQ(parse(run({"session", "attach", browser.session_id, "--json"}).out)["data"]["namedCommandPrefix"],
            "vesk-browser --session-name 'my work'");

  // A name that Windows would take for another folder never becomes one.
  Outcome aliased = run({"--session-name", "Default.", "get", "title"});
  // The trailing dot is refused on every build, not only on Windows.
  EXPECT_EQ(aliased.err,
            "invalid_args: profile name `Default.` cannot name a folder on Windows (it ends in `.` "
            "or is a device name such as CON, NUL, COM1 or LPT1)\n");
  EXPECT_EQ(aliased.code, 1u);
  // With --json the device name CON exits with 2, unlike the text-mode refusal above, which exits
  // with 1.
  EXPECT_EQ(run({"--json", "--session-name", "CON", "get", "title"}).code, 2u);

  // Where file names ignore case, `My Work` would name the folders of `my work`: refused, as the
  // launch refuses it. Elsewhere it is a profile of its own, with no session.
  Outcome cased = run({"--session-name", "My Work", "close"});
  // Both branches exit with 1; only the message depends on how the build treats letter case.
  EXPECT_EQ(cased.code, 1u);
  if (windows()) {
    EXPECT_EQ(cased.err,
              "invalid_args: profile name `My Work` differs only in letter case from the existing "
              "profile `my work`\n");
  } else {
    // Only the start is fixed here; the message goes on past it.
    EXPECT_TRUE(cased.err.starts_with("session_not_found: no live vesk-browser session found for "
                                      "profile name `My Work`."))
        << cased.err;
  }
  // The one get was already consumed by next_request, so none of the refused commands reached the
  // extension.
  EXPECT_TRUE(browser.no_request());
}

TEST_F(ProvisioningE2eTest, StatusTextAndJson) {
  // This handoff text is expected because the Default folder does not exist yet; it is created
  // before the JSON run below.
  const std::string handoff =
      "Auth handoff: profile Default is not created yet; Firefox can reuse login state from " +
      text(data() / "firefox-profiles" / "Default") +
      ". Login state is not inspected, and cookies/passwords/tokens are not read by vesk-browser.";
  // With no sessions and no policy settings, status names each disabled policy and the setting
  // that would enable it.
  Outcome status = run({"status"});
  EXPECT_EQ(status.out,
            "No live vesk-browser Firefox sessions. Run `vesk-browser open <url>` to auto-launch "
            "the default profile or `vesk-browser launch` to start Firefox.\n" +
                handoff +
                "\nAction policy: action policy is disabled by default; set "
                "CORVANE_ACTION_POLICY=policy.json to enable it\n"
                "Confirmation policy: action confirmation is disabled by default; set "
                "CORVANE_CONFIRM_ACTIONS=eval,download to enable it\n"
                "Domain policy: domain allowlist is disabled by default; set "
                "CORVANE_ALLOWED_DOMAINS=example.com to enable it\n"
                "State policy: state load does not require inspection receipts by default; set "
                "VESK_BROWSER_REQUIRE_INSPECTED_STATE=1 to require them\n");
  EXPECT_EQ(status.err, "");
  EXPECT_EQ(status.code, 0u);

  // A bad allowlist is reported, not refused.
  Outcome invalid = run({"--allowed-domains", "https://", "status"});
  // An unparseable pattern still exits with 0; the error appears in the domain policy line.
  EXPECT_EQ(invalid.code, 0u);
  EXPECT_NE(invalid.out.find("\nDomain policy: invalid_args: invalid domain allowlist pattern"),
            std::string::npos)
      << invalid.out;

  // Creating the folder makes authHandoff report profileExists as true.
  ASSERT_TRUE(platform::create_dirs(data() / "firefox-profiles" / "Default"));
  // The domain policy comes from a flag and the state policy from a variable, so the two sources
  // reported below differ.
  Outcome json_mode = run({"--allowed-domains", "example.com", "status", "--json"},
                          {{"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"}});
  EXPECT_EQ(json_mode.code, 0u);
  const json envelope = parse(json_mode.out);
  EXPECT_EQ(envelope["success"], true);
  EXPECT_EQ(envelope["warnings"], json::array());
  std::vector<std::string> keys;
  // nlohmann's default object keeps its keys sorted, so this list is in alphabetical order. Adding
  // or renaming a field fails the comparison.
  for (const auto& [key, value] : envelope["data"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"actionPolicy", "ambiguousDefault", "authHandoff",
                                            "confirmationPolicy", "defaultSessionId",
                                            "domainPolicy", "liveSessions", "statePolicy"}));
  EXPECT_EQ(envelope["data"]["authHandoff"],
            json({{"guidance",
                   "Use `vesk-browser launch --url <login-url>`, sign in manually in Firefox, then "
                   "reuse the Default profile. vesk-browser does not inspect cookies, saved "
                   "passwords, or token values."},
                  {"loginState", "not_inspected"},
                  {"mode", "persistent_firefox_profile"},
                  {"profileExists", true},
                  {"profileName", "Default"},
                  {"profilePath", text(data() / "firefox-profiles" / "Default")},
                  {"secretsInspected", false},
                  {"supported", true}}));
  EXPECT_EQ(envelope["data"]["domainPolicy"]["source"], "flag");
  EXPECT_EQ(envelope["data"]["statePolicy"]["source"], "env");
  EXPECT_EQ(envelope["data"]["liveSessions"], json::array());
}

// Setup and the doctor on a complete installation. Under Wine every test run shares the prefix's
// one registry, where setup would overwrite what a concurrent run registered; the library tests
// cover the Win32 registry key in a private registry.
TEST_F(ProvisioningE2eTest, SetupTwiceThenTheDoctor) {
  if (windows()) GTEST_SKIP() << "setup writes the Wine prefix's registry, shared by every test run";
  // firefox_dir is later the only entry on PATH for the doctor.
  const fs::path firefox_dir = root() / "ff";
  // The name discovery looks for on the PATH (the POSIX stand-in's "firefox").
  const fs::path firefox = firefox_dir / platform::firefox_names_on_path().front();
  // The file's content is only the one byte "x".
  touch(firefox);
  const fs::path host = testing::program("vesk-browser-host");
  const std::string complete = "vesk-browser setup complete\nFirefox: " +
                               text(firefox) + "\nNative host: " + text(host) +
                               "\nManifest: " + text(manifest()) + "\n";
  // Setup runs twice, once plainly and once as install with --json. Both runs must print the same
  // text and succeed, so a second run over an existing install is expected to behave like the
  // first.
  const std::vector<std::string> first_run = {"setup", "--firefox-path", text(firefox)};
  for (const auto& args : {first_run, std::vector<std::string>{"--json", "install", "--firefox-path",
                                                                text(firefox)}}) {
    Outcome setup = run(args);
    EXPECT_EQ(setup.out, complete);
    EXPECT_EQ(setup.err, "");
    EXPECT_EQ(setup.code, 0u);
  }
  // value() throws if setup wrote no manifest.
  const std::string manifest_text = platform::read_file(manifest()).value();
  // The manifest points Firefox at the built host program.
  EXPECT_EQ(parse(manifest_text)["path"], text(host));
  // Firefox on Linux reads the user's copy.
  EXPECT_EQ(platform::read_file(home() / ".mozilla" / "native-messaging-hosts" / "dev.vesk.browser_host.json").value(),
            manifest_text);
  const json stored = parse(platform::read_file(root() / "registry" / "HKEY_CURRENT_USER" / "Software" /
                                                "Mozilla" / "NativeMessagingHosts" /
                                                "dev.vesk.browser_host" / "values.json")
                                .value());
  EXPECT_EQ(stored[""]["type"], "REG_SZ");

  // The doctor finds Firefox on the PATH and the extension where the variable says.
  const fs::path extension = root() / "ext";
  touch(extension / "manifest.json");
  // Besides the manifest, these three scripts under dist are created for a complete extension.
  for (const char* f : {"background.js", "content.js", "dialog-shim.js"}) touch(extension / "dist" / f);
  // PATH holds only firefox_dir, so the Firefox found is the touched file.
  const Env doctor_env = {{"PATH", text(firefox_dir)}, {"VESK_BROWSER_EXTENSION_DIR", text(extension)}};
  Outcome doctor = run({"doctor"}, doctor_env);
  EXPECT_TRUE(doctor.out.starts_with("vesk-browser install status: ok\n[ok] Firefox: " +
                                     text(firefox) +
                                     " (install kind: standard)\n"))
      << doctor.out;
  EXPECT_NE(doctor.out.find("\n[ok] Native registry: " + text(manifest()) + "\n"), std::string::npos);
  // The report ends with the session count, here 0.
  EXPECT_TRUE(doctor.out.ends_with("\n0 live Firefox session(s)\n")) << doctor.out;
  EXPECT_EQ(doctor.code, 0u);

  Outcome json_mode = run({"install-status", "--json"}, doctor_env);
  // install-status --json carries the same checks as data, including the host path.
  const json report = parse(json_mode.out)["data"];
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["nativeHost"], json({{"label", "Native host binary"}, {"ok", true}, {"path", text(host)}}));
  EXPECT_EQ(json_mode.code, 0u);
}

// Neither PATH nor the extension variable points at anything that exists.
TEST_F(ProvisioningE2eTest, DoctorNeedsAttentionAndStillSucceeds) {
  const Env doctor_env = {{"PATH", text(root() / "nothing")},
                          {"VESK_BROWSER_EXTENSION_DIR", text(root() / "no-extension")}};
  // The doctor runs with --quick and --offline; the report still starts with the needs attention
  // line.
  Outcome text_mode = run({"doctor", "--quick", "--offline"}, doctor_env);
  EXPECT_TRUE(text_mode.out.starts_with("vesk-browser install status: needs attention\n"))
      << text_mode.out;
  EXPECT_NE(text_mode.out.find("\n[missing] Extension source: " +
                               text(root() / "no-extension" / "manifest.json") +
                               " (manifest.json is missing)\n"),
            std::string::npos);
  // A report that needs attention still exits with 0.
  EXPECT_EQ(text_mode.code, 0u);

  // The domain status honours the command's flag; the state policy only its variable.
  Outcome json_mode = run({"--allowed-domains", "example.com", "doctor", "--json"},
                          {{"PATH", text(root() / "nothing")},
                           {"VESK_BROWSER_EXTENSION_DIR", text(root() / "no-extension")},
                           {"VESK_BROWSER_REQUIRE_INSPECTED_STATE", "1"}});
  EXPECT_EQ(json_mode.code, 0u);
  const json envelope = parse(json_mode.out);
  EXPECT_EQ(envelope["success"], true);
  const json& report = envelope["data"];
  // ok is false in the data while the envelope's success stays true.
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["domainPolicy"]["source"], "flag");
  EXPECT_EQ(report["domainPolicy"]["enabled"], true);
  EXPECT_EQ(report["statePolicy"]["source"], "env");
  EXPECT_EQ(report["extensionSource"]["message"], "manifest.json is missing");
  // cliOnPath fails because PATH holds only a folder that does not exist.
  EXPECT_EQ(report["cliOnPath"]["ok"], false);
  EXPECT_EQ(report["liveSessions"], json::array());
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  // The doctor report's keys are expected in sorted order.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // The exact count of 19 fails the test when a field is added or removed.
  EXPECT_EQ(keys.size(), 19u);
}

}  // namespace
}  // namespace vesk
