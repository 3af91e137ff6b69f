// launch, auto-launch and the confirmed launch end to end: the real vesk-browser starts the fake
// Firefox (or npx), which runs the real vesk-browser-host under the fake extension, so the
// launched profile's session answers browser commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "launch_fixture.h"
#include "launcher_record/launcher_record.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Env;
using testing::LaunchE2e;
using testing::Outcome;
using testing::reply;
using testing::text;
using testing::windows;
using Words = std::vector<std::string>;

TEST_F(LaunchE2e, LaunchThenBrowserCommandsReuseAndClose) {
  Outcome launched = run({"launch", "--url", "https://a.test/", "--firefox-path",
                          text(firefox_)});
  EXPECT_EQ(launched.code, 0u) << launched.err;
  EXPECT_EQ(launched.err, "");  // no progress line where standard error is no terminal
  const std::string session = launched_session(launched, "launched", "Default");
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(testing::fake_npx_args(starts()[0]),
            (Words{"--yes", "web-ext", "run", "--source-dir", text(root() / "ext"), "--firefox",
                   text(firefox_), "--firefox-profile",
                   text(data() / "firefox-profiles" / "Default"), "--profile-create-if-missing",
                   "--keep-profile-changes", "--no-input", "--start-url", "https://a.test/"}));
  // The host was registered on the way, as it was not yet.
  EXPECT_TRUE(fs::exists(data() / "native-messaging" / "dev.vesk.browser_host.json"));

  Outcome title = run({"get", "title"});
  EXPECT_EQ(title.out, "Fake Title\n");
  EXPECT_EQ(title.code, 0u) << title.err;

  // JSON mode changes nothing: the outcome is text.
  Outcome again = run({"--json", "launch"});
  EXPECT_EQ(launched_session(again, "reused", "Default"), session);
  EXPECT_EQ(starts().size(), 1u);

  Outcome closed = run({"close"});
  EXPECT_EQ(closed.code, 0u) << closed.err;
  // The browser goes with its session.
  EXPECT_TRUE(testing::process_gone_within(starts()[0]["pid"].get<uint32_t>(), 30000));
}

TEST_F(LaunchE2e, BrowserCommandsLaunchTheProfileTheyNeed) {
  Outcome opened = run({"open", "https://a.test/x"});
  EXPECT_EQ(opened.out, "ok\n");
  EXPECT_EQ(opened.code, 0u) << opened.err;
  ASSERT_EQ(starts().size(), 1u);
  const Words first = testing::fake_npx_args(starts()[0]);
  EXPECT_EQ(first.at(6), text(firefox_));  // found on the search path
  EXPECT_EQ(first.at(8), text(data() / "firefox-profiles" / "Default"));
  EXPECT_EQ(Words(first.end() - 2, first.end()), (Words{"--start-url", "https://a.test/x"}));

  // A named profile without a session is launched for the command, without a start page.
  Outcome work = run({"--session-name", "Work", "get", "title"});
  EXPECT_EQ(work.out, "Fake Title\n");
  EXPECT_EQ(work.code, 0u) << work.err;
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_EQ(testing::fake_npx_args(starts()[1]).back(), "--no-input");
  auto record = read_launcher_metadata(data() / "profiles" / "Work" / "launcher.json");
  ASSERT_TRUE(record && *record);
  EXPECT_TRUE((*record)->sessionId.has_value());
  EXPECT_EQ(run({"--session-name", "Work", "get", "title"}).out, "Fake Title\n");
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(LaunchE2e, PoliciesAndTheConfirmedLaunch) {
  // A start URL that would read as an option is refused before setup or anything else runs,
  // and before the confirmation gate records it. Windows' Firefox also reads "/name:value" as
  // an option, also when a browser command launches it.
  std::vector<std::pair<Words, std::string>> options = {
      {{"launch", "--url", "--remote-debugging-port=9222"}, "--remote-debugging-port=9222"},
      {{"launch", "--url", "-x"}, "-x"}};
  if (windows()) {
    options.push_back(
        {{"launch", "--url", "/remote-debugging-port:9222"}, "/remote-debugging-port:9222"});
    options.push_back({{"open", "/remote-debugging-port"}, "/remote-debugging-port"});
  }
  for (const auto& [args, url] : options) {
    // The gate would stop a browser command before it knows whether a launch is needed.
    const Env confirm = args[0] == "launch" ? Env{{"CORVANE_CONFIRM_ACTIONS", "navigate"}} : Env{};
    Outcome option = run(args, confirm);
    EXPECT_EQ(option.code, 1u) << option.out;
    EXPECT_EQ(option.err, "invalid_args: start URL `" + url + "` begins with `" + url.substr(0, 1) +
                              "` and would be read as an option\n");
    EXPECT_FALSE(fs::exists(data() / "confirmations")) << url;
    EXPECT_FALSE(fs::exists(data() / "profiles")) << url;
  }
  EXPECT_TRUE(starts().empty());

  Outcome outside = run({"--allowed-domains", "a.test", "launch", "--url", "https://b.test/"});
  EXPECT_EQ(outside.code, 1u);
  EXPECT_TRUE(outside.err.starts_with("DomainPolicyError:")) << outside.err;
  EXPECT_EQ(outside.out, "");

  Outcome stopped = run({"launch", "--url", "https://a.test/"},
                        {{"CORVANE_CONFIRM_ACTIONS", "navigate"}});
  EXPECT_EQ(stopped.code, 75u) << stopped.err;
  const std::string id = testing::confirmation_id_in(stopped.out);
  ASSERT_FALSE(id.empty()) << stopped.out;
  EXPECT_TRUE(starts().empty());

  Outcome confirmed = run({"confirm", id});
  EXPECT_EQ(confirmed.code, 0u) << confirmed.err;
  launched_session(confirmed, "launched", "Default");
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(testing::fake_npx_args(starts()[0]).back(), "https://a.test/");

  // Without a URL no policy applies, not even one that denies navigation; an overridden
  // allowlist still warns.
  ASSERT_TRUE(platform::write_file(root() / "policy.json", R"({"deny":["navigate"]})"));
  Outcome denied = run({"launch", "--url", "https://a.test/"},
                       {{"CORVANE_ACTION_POLICY", text(root() / "policy.json")}});
  EXPECT_EQ(denied.code, 1u);
  EXPECT_TRUE(denied.err.starts_with("ActionPolicyError:")) << denied.err;
  Outcome overridden = run({"--no-allowed-domains", "launch"},
                           {{"CORVANE_ALLOWED_DOMAINS", "a.test"},
                            {"CORVANE_ACTION_POLICY", text(root() / "policy.json")}});
  EXPECT_EQ(overridden.code, 0u) << overridden.err;
  launched_session(overridden, "reused", "Default");
  EXPECT_NE(overridden.out.find("\nWarning [DOMAIN_POLICY_OVERRIDDEN]: "), std::string::npos)
      << overridden.out;
}

// Firefox reads a start URL without a scheme as a file of its working folder first; under an
// allowlist it is handed the https URL that was judged, by every path that launches.
TEST_F(LaunchE2e, AStartUrlWithoutASchemeIsTheHttpsUrlTheAllowlistJudged) {
  const Env allowlist = {{"CORVANE_ALLOWED_DOMAINS", "a.test"}};
  // Each launch starts a profile of its own, so no launch waits for another browser to go.
  const auto start_url = [&](size_t start) {
    EXPECT_EQ(starts().size(), start + 1);
    if (starts().size() <= start) return std::string();
    return testing::fake_npx_args(starts()[start]).back();
  };

  Outcome opened = run({"open", "a.test/go.html"}, allowlist);
  EXPECT_EQ(opened.code, 0u) << opened.err;
  EXPECT_EQ(start_url(0), "https://a.test/go.html");

  Outcome launched = run({"launch", "--profile", "One", "--url", "a.test/index.html"}, allowlist);
  EXPECT_EQ(launched.code, 0u) << launched.err;
  EXPECT_EQ(start_url(1), "https://a.test/index.html");

  Env held = allowlist;
  held.push_back({"CORVANE_CONFIRM_ACTIONS", "navigate"});
  Outcome stopped = run({"launch", "--profile", "Two", "--url", "a.test/held.html"}, held);
  EXPECT_EQ(stopped.code, 75u) << stopped.err;
  Outcome confirmed = run({"confirm", testing::confirmation_id_in(stopped.out)});
  EXPECT_EQ(confirmed.code, 0u) << confirmed.err;
  EXPECT_EQ(start_url(2), "https://a.test/held.html");

  // Without an allowlist the text goes as typed.
  Outcome plain = run({"launch", "--profile", "Three", "--url", "a.test/index.html"});
  EXPECT_EQ(plain.code, 0u) << plain.err;
  EXPECT_EQ(start_url(3), "a.test/index.html");
}

TEST_F(LaunchE2e, ParallelLaunchesOfAProfileShareOneBrowser) {
  const std::vector<Outcome> launched = run_together(std::vector<Words>(4, Words{"launch"}));
  std::set<std::string> sessions;
  int started = 0;
  for (const Outcome& o : launched) {
    ASSERT_EQ(o.code, 0u) << o.out << o.err;
    const bool first = o.out.starts_with("vesk-browser launched");
    started += first;
    sessions.insert(launched_session(o, first ? "launched" : "reused", "Default"));
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(sessions.size(), 1u);
  EXPECT_EQ(starts().size(), 1u);
  auto record = read_launcher_metadata(data() / "profiles" / "Default" / "launcher.json");
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->launcherPid, starts()[0]["pid"].get<uint32_t>());
  EXPECT_EQ((*record)->sessionId, *sessions.begin());
}

TEST_F(LaunchE2e, ParallelCommandsWithoutASessionAreServedByOneLaunchedBrowser) {
  const std::vector<Outcome> titles = run_together(std::vector<Words>(4, Words{"get", "title"}));
  for (const Outcome& o : titles) {
    EXPECT_EQ(o.out, "Fake Title\n");
    EXPECT_EQ(o.code, 0u) << o.err;
  }
  EXPECT_EQ(starts().size(), 1u);
  // One session, so the default target stays unambiguous.
  Outcome later = run({"get", "title"});
  EXPECT_EQ(later.out, "Fake Title\n");
  EXPECT_EQ(later.code, 0u) << later.err;
  Outcome listed = run({"--json", "session", "list"});
  EXPECT_EQ(json::parse(listed.out)["data"]["liveSessions"].size(), 1u) << listed.out;
}

TEST_F(LaunchE2e, ProfilesLaunchedTogetherGetABrowserEach) {
  const std::vector<Outcome> launched =
      run_together({{"launch", "--profile", "A"}, {"launch", "--profile", "B"},
                    {"launch", "--profile", "C"}});
  const std::vector<Outcome> titles = run_together(
      {{"--session-name", "D", "get", "title"}, {"--session-name", "E", "get", "title"}});
  std::set<std::string> sessions;
  for (size_t i = 0; i < launched.size(); ++i) {
    ASSERT_EQ(launched[i].code, 0u) << launched[i].out << launched[i].err;
    sessions.insert(launched_session(launched[i], "launched", std::string(1, char('A' + i))));
  }
  for (const Outcome& o : titles) {
    EXPECT_EQ(o.out, "Fake Title\n");
    EXPECT_EQ(o.code, 0u) << o.err;
  }
  EXPECT_EQ(sessions.size(), 3u);
  EXPECT_EQ(starts().size(), 5u);
  // Each record holds the session of the browser its own launcher started: the launch id that
  // launcher was given is the one the host wrote into that session's file.
  std::set<std::string> recorded;
  for (const std::string profile : {"A", "B", "C", "D", "E"}) {
    auto record = read_launcher_metadata(data() / "profiles" / profile / "launcher.json");
    ASSERT_TRUE(record && *record) << profile;
    ASSERT_TRUE((*record)->sessionId) << profile;
    recorded.insert(*(*record)->sessionId);
    std::optional<json> start;
    for (const json& s : starts()) {
      if (s["pid"].get<uint32_t>() == (*record)->launcherPid) start = s;
    }
    ASSERT_TRUE(start) << profile;
    const json session = json::parse(platform::read_file(data() / "sessions" /
                                                         (*(*record)->sessionId + ".json"))
                                         .value());
    EXPECT_EQ(session["launchId"], (*start)["launchId"]) << profile;
  }
  EXPECT_EQ(recorded.size(), 5u);

  // Closing one profile's browser leaves the others'.
  const uint32_t a = read_launcher_metadata(data() / "profiles" / "A" / "launcher.json").value()->launcherPid;
  const uint32_t b = read_launcher_metadata(data() / "profiles" / "B" / "launcher.json").value()->launcherPid;
  Outcome closed = run({"--session-name", "B", "close"});
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_TRUE(testing::process_gone_within(b, 30000));
  EXPECT_TRUE(platform::is_process_alive(a));
  EXPECT_EQ(run({"--session-name", "A", "get", "title"}).out, "Fake Title\n");
}

TEST_F(LaunchE2e, ABrowserWhoseHostAnswersIsReusedThoughItsHeartbeatIsLate) {
  // No heartbeats: the host's file says what it said at the start.
  ASSERT_TRUE(platform::write_file(root() / "silent.json", R"({"heartbeat_ms": 0})"));
  const Env silent = {{"VESK_FAKE_FIREFOX_SCRIPT", text(root() / "silent.json")}};
  const std::string session = launched_session(run({"launch"}, silent), "launched", "Default");
  ASSERT_FALSE(session.empty());
  // The extension paused for 20 s (a suspended machine, a debugger).
  const fs::path file = data() / "sessions" / (session + ".json");
  SessionInfo late = parse_session_info(platform::read_file(file).value()).value();
  late.lastHeartbeatAt = now_ms() - 20'000;
  ASSERT_TRUE(platform::write_file(file, write_session_info_pretty(late).value()));

  Outcome again = run({"launch"}, silent);
  EXPECT_EQ(launched_session(again, "reused", "Default"), session);
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_TRUE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
}

TEST_F(LaunchE2e, ACommandAfterAReuseOverAnAgedSessionReachesTheBrowser) {
  ASSERT_TRUE(platform::write_file(root() / "silent.json",
                                   json({{"heartbeat_ms", 0}, {"replies", json::array({reply(
                                       "get", json::array({{{"respond", {{"ok", true},
                                       {"result", {{"text", "Fake Title"}}}}}}}))})}}).dump()));
  const Env silent = {{"VESK_FAKE_FIREFOX_SCRIPT", text(root() / "silent.json")}};
  const std::string session = launched_session(run({"launch"}, silent), "launched", "Default");
  ASSERT_FALSE(session.empty());
  // After a pause the launch that a profile's command makes reuses the browser whose host
  // answers, and the command goes to that host; so does the default target's.
  for (const Words& command : {Words{"--session-name", "Default", "get", "title"},
                               Words{"--profile", "Default", "get", "title"},
                               Words{"get", "title"}}) {
    if (session_files().contains(session)) age_session(session, 20'000);
    Outcome title = run(command, silent);
    EXPECT_EQ(title.out, "Fake Title\n") << command[0];
    EXPECT_EQ(title.code, 0u) << command[0] << ": " << title.err;
  }
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_TRUE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
}

TEST_F(LaunchE2e, ABrowserThatConnectsAfterItsLaunchTimedOutIsReused) {
  // The first npx fetch of web-ext on a slow machine: the launch gives up before the browser
  // connects.
  Outcome timed_out = run({"launch"}, {{"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "800"},
                                       {"VESK_FAKE_FIREFOX_ACTION", "late:2500"}});
  EXPECT_EQ(timed_out.code, 1u);
  EXPECT_EQ(timed_out.err, "timed out waiting for vesk-browser extension session; check " +
                               text(data() / "profiles" / "Default" / "web-ext.log") + "\n");
  ASSERT_EQ(starts().size(), 1u);
  const fs::path record_path = data() / "profiles" / "Default" / "launcher.json";
  auto record = read_launcher_metadata(record_path).value().value();
  EXPECT_EQ(record.sessionId, std::nullopt);
  EXPECT_EQ(record.launchId, starts()[0]["launchId"].get<std::string>());
  ASSERT_TRUE(testing::wait_until([&] { return !session_files().empty(); }));
  const std::string late = *session_files().begin();

  Outcome again = run({"launch"});
  EXPECT_EQ(launched_session(again, "reused", "Default"), late);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_TRUE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
  EXPECT_EQ(read_launcher_metadata(record_path).value()->sessionId, late);
}

TEST_F(LaunchE2e, AProfileCommandReachesTheNewHostAtOnceAfterItsHostDied) {
  const Env browser = reconnecting();
  const std::string first =
      launched_session(run({"launch", "--profile", "W"}, browser), "launched", "W");
  ASSERT_FALSE(first.empty());
  const std::string second = replace_host(first);
  // The dead host's file still has a recent heartbeat.
  EXPECT_TRUE(session_files().contains(first));

  Outcome title = run({"--session-name", "W", "get", "title"}, browser);
  EXPECT_EQ(title.out, "Fake Title\n");
  EXPECT_EQ(title.code, 0u) << title.err;
  EXPECT_FALSE(session_files().contains(first));
  EXPECT_EQ(read_launcher_metadata(data() / "profiles" / "W" / "launcher.json").value()->sessionId,
            second);
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(LaunchE2e, ABrowserWhoseHostWasReplacedIsReusedAfterAPause) {
  if (!platform::list_pipes("")) {
    GTEST_SKIP() << "this system cannot list its named pipes (Wine), and the new host's "
                    "session file is gone after the pause";
  }
  const Env browser = reconnecting();
  const std::string first = launched_session(run({"launch"}, browser), "launched", "Default");
  ASSERT_FALSE(first.empty());
  const std::string second = replace_host(first);
  // A pause of more than 15 s: both files read stale, and go with the next launch's clean-up.
  for (const std::string& id : session_files()) age_session(id, 20'000);

  Outcome again = run({"launch"}, browser);
  EXPECT_EQ(launched_session(again, "reused", "Default"), second);
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_TRUE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
  EXPECT_EQ(read_launcher_metadata(data() / "profiles" / "Default" / "launcher.json")
                .value()
                ->sessionId,
            second);
}

TEST_F(LaunchE2e, OpenWithHeadersLaunchesAtItsUrl) {
  Outcome opened =
      run({"open", "--headers", R"({"Authorization":"Bearer t"})", "https://a.test/h"});
  EXPECT_EQ(opened.code, 0u) << opened.err;
  ASSERT_EQ(starts().size(), 1u);
  const Words args = testing::fake_npx_args(starts()[0]);
  EXPECT_EQ(Words(args.end() - 2, args.end()), (Words{"--start-url", "https://a.test/h"}));
  EXPECT_EQ(read_launcher_metadata(data() / "profiles" / "Default" / "launcher.json")
                .value()
                ->lastLaunchUrl,
            "https://a.test/h");
}

TEST_F(LaunchE2e, ALaunchWithARuntimeFolderIsReachedWithoutIt) {
  // Two shells of one user, one with XDG_RUNTIME_DIR and one without, reach the same browser.
  const fs::path runtime = root() / "run";
  ASSERT_TRUE(platform::create_dirs(runtime));
  const std::string session =
      launched_session(run({"launch"}, {{"XDG_RUNTIME_DIR", text(runtime)}}), "launched", "Default");
  const Env without = {{"XDG_RUNTIME_DIR", std::nullopt}};
  Outcome title = run({"get", "title"}, without);
  EXPECT_EQ(title.out, "Fake Title\n");
  EXPECT_EQ(title.code, 0u) << title.err;
  EXPECT_EQ(launched_session(run({"launch"}, without), "reused", "Default"), session);
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_TRUE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
}

TEST_F(LaunchE2e, AFailedStartReadsPlainlyAfterRedaction) {
  Outcome failed = run({"launch"}, {{"VESK_FAKE_FIREFOX_ACTION", "exit:1"}});
  EXPECT_EQ(failed.code, 1u);
  EXPECT_EQ(failed.err,
            "web-ext exited before vesk-browser connected (status: exit code 1); check " +
                text(data() / "profiles" / "Default" / "web-ext.log") + "\n");
}

TEST_F(LaunchE2e, AWaitOnATerminalSaysWhatIsGoingOn) {
  if (windows()) GTEST_SKIP() << "a terminal is given to the program through script(1), on Linux";
  // script(1) runs the command with a terminal as its standard streams.
  std::string command = "exec";
  for (const std::string& word : {text(testing::program("vesk-browser")), std::string("launch")}) {
    command += " '" + word + "'";
  }
  Outcome shown = testing::run_program("/usr/bin/script", {"-qefc", command, "/dev/null"}, work(),
                                       program_env(env()));
  EXPECT_EQ(shown.code, 0u) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("Starting Firefox profile Default; the first start can take a minute; "
                           "log: " +
                           text(data() / "profiles" / "Default" / "web-ext.log") + "\r\n"),
            std::string::npos)
      << shown.out;

  // A launch of the profile that never connects holds it; the next one waits and says so.
  Outcome first;
  std::thread holding([&] {
    first = run({"launch", "--profile", "Held"},
                {{"VESK_FAKE_FIREFOX_ACTION", "sleep"}, {"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "5000"}});
  });
  const bool held = testing::wait_until([&] { return starts().size() >= 2; });
  if (!held) holding.join();
  ASSERT_TRUE(held) << first.out << first.err;
  command = "exec";
  for (const std::string& word : {text(testing::program("vesk-browser")), std::string("launch"),
                                  std::string("--profile"), std::string("Held")}) {
    command += " '" + word + "'";
  }
  Outcome waited = testing::run_program("/usr/bin/script", {"-qefc", command, "/dev/null"}, work(),
                                        program_env(env()));
  holding.join();
  EXPECT_EQ(first.code, 1u);
  EXPECT_EQ(waited.code, 0u) << waited.out << waited.err;
  EXPECT_NE(waited.out.find("Waiting for another launch of Firefox profile Held to finish; log: " +
                            text(data() / "profiles" / "Held" / "web-ext.log") + "\r\n"),
            std::string::npos)
      << waited.out;
}

}  // namespace
}  // namespace vesk
