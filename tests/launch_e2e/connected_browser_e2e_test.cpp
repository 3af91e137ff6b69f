// A browser that has connected is never ended by a command, and a request reaches a browser at
// most once: hosts that die, reconnect late, stay busy or stopped, requests taken by a host that
// then ends, profiles whose extensions share a profile id, and a close followed at once by an
// open.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "connected_browser_fixture.h"
#include "launch_fixture.h"
#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/program_run.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Env;
using testing::Outcome;
using testing::reply;
using Words = std::vector<std::string>;
using testing::ConnectedBrowser;


TEST_F(ConnectedBrowser, ACommandRightAfterItsHostDiedReachesTheSameBrowser) {
  // The extension reconnects through a new host a second after its host ended, which is usually
  // after the command has found the old host gone: it then launches the profile, which reuses
  // the browser and takes the new host into the record. On a loaded machine the new host may be
  // there first, and the command goes to it with no launch, leaving the record as it was. The
  // record never names another session, nor is a second browser started.
  const Env browser = this->browser({.heartbeat_ms = 1000, .reconnect_ms = 1000});
  for (const Words& target : {Words{}, Words{"--session-name", "W"}}) {
    const std::string profile = target.empty() ? "Default" : "W";
    Words launch = {"launch", "--profile", profile};
    const std::string first = launched_session(run(launch, browser), "launched", profile);
    ASSERT_FALSE(first.empty());
    kill_host(first);
    Words title = target;
    title.insert(title.end(), {"get", "title"});
    Outcome o = run(title, browser);
    EXPECT_EQ(o.out, "Fake Title\n") << profile;
    EXPECT_EQ(o.code, 0u) << profile << ": " << o.err;
    const std::string recorded = record(profile)->sessionId.value_or("none");
    if (recorded != first) {
      EXPECT_TRUE(platform::is_process_alive(noted_host_pid(recorded)))
          << profile << ": the record names " << recorded << ", whose host is not running";
    }
  }
  ASSERT_EQ(starts().size(), 2u);  // one browser each for Default and W
  for (const json& start : starts()) {
    EXPECT_TRUE(platform::is_process_alive(start["pid"].get<uint32_t>()));
  }
}

TEST_F(ConnectedBrowser, AHostThatComesUpWhileTheLaunchLooksIsReused) {
  const Env browser = this->browser({.reconnect_ms = 1500});
  const std::string first = launched_session(run({"launch"}, browser), "launched", "Default");
  ASSERT_FALSE(first.empty());
  kill_host(first);
  // A command found its pipe gone and deleted its file.
  fs::remove(data() / "sessions" / (first + ".json"));
  Outcome again = run({"launch"}, browser);
  const std::string second = launched_session(again, "reused", "Default");
  EXPECT_NE(second, first);
  EXPECT_EQ(record("Default")->sessionId, second);
  expect_one_browser_alive();
}

TEST_F(ConnectedBrowser, ANewHostThatIsBusyOrStoppedAndNamedByNoFileIsLeftBe) {
  // No heartbeats: a deleted file stays deleted.
  const Env browser = this->browser({.replies = json::array({reply(
      "wait", json::array({{{"sleep_ms", 12000}}, {{"respond", {{"ok", true}}}}}))}),
                                     .heartbeat_ms = 0});
  const std::string first = launched_session(run({"launch"}, browser), "launched", "Default");
  ASSERT_FALSE(first.empty());
  const std::string second = replace_host(first);
  ASSERT_FALSE(second.empty());
  // The new host serves a long command; neither host's file is left.
  Outcome waited;
  std::thread long_command([&] { waited = run({"--session", second, "wait", "1"}, browser); });
  ASSERT_TRUE(testing::wait_until([&] { return !requests("wait").empty(); }));
  for (const std::string& id : {first, second}) fs::remove(data() / "sessions" / (id + ".json"));
  expect_running_launcher_failure(run({"launch"}, browser), "Default");
  long_command.join();
  EXPECT_EQ(waited.code, 0u) << waited.err;
  expect_one_browser_alive();

  if (testing::windows()) return;  // a process is stopped with a signal on Linux only
  const uint32_t host = host_pid(second);
  stop_host(second);
  // Twice: the first launch's own call stays queued on the stopped host's pipe.
  for (int i = 0; i < 2; ++i) expect_running_launcher_failure(run({"launch"}, browser), "Default");
  ASSERT_EQ(testing::run_program("/bin/kill", {"-CONT", std::to_string(host)}, root(), {}).code, 0u);
  expect_one_browser_alive();
  EXPECT_EQ(record("Default")->sessionId, first);
}

TEST_F(ConnectedBrowser, AClickWhoseHostEndsAfterTakingItIsDeliveredOnce) {
  // The extension takes the click, drops its port 300 ms later, and reconnects a second after.
  const Env browser = this->browser(
      {.replies = json::array({reply("click", json::array({{{"sleep_ms", 300}}, {{"close", true}}}))}),
       .heartbeat_ms = 1000,
       .reconnect_ms = 1000});
  const std::string first = launched_session(run({"launch", "--profile", "P"}, browser), "launched", "P");
  ASSERT_FALSE(first.empty());
  Outcome clicked = run({"--session-name", "P", "click", "#buy"}, browser);
  EXPECT_EQ(clicked.code, 1u) << clicked.out;
  EXPECT_TRUE(clicked.err.starts_with("failed talking to session " + first +
                                      ": timed out waiting for response from "))
      << clicked.err;
  EXPECT_EQ(requests("click").size(), 1u);
  expect_one_browser_alive();

  Outcome title = run({"--session-name", "P", "get", "title"}, browser);
  EXPECT_EQ(title.out, "Fake Title\n");
  EXPECT_EQ(title.code, 0u) << title.err;
  EXPECT_EQ(requests("click").size(), 1u);
  expect_one_browser_alive();
}

TEST_F(ConnectedBrowser, TwoProfilesWhoseExtensionsShareAProfileIdNeverCross) {
  // A copied profile folder: both extensions say the same profile id. A's browser ends with its
  // host; B's keeps going.
  const Env a = browser({.title = "Title A", .heartbeat_ms = 1000, .reconnect_ms = std::nullopt});
  const Env b = browser({.title = "Title B", .heartbeat_ms = 1000});
  const std::string a_first = launched_session(run({"launch", "--profile", "A"}, a), "launched", "A");
  const std::string b_session = launched_session(run({"launch", "--profile", "B"}, b), "launched", "B");
  ASSERT_FALSE(a_first.empty() || b_session.empty());
  const uint32_t a_launcher = record("A")->launcherPid;
  kill_host(a_first);
  ASSERT_TRUE(testing::process_gone_within(a_launcher, 30000));

  Outcome title = run({"--session-name", "A", "get", "title"}, a);
  EXPECT_EQ(title.out, "Title A\n");
  EXPECT_EQ(title.code, 0u) << title.err;
  EXPECT_NE(record("A")->sessionId, b_session);
  EXPECT_EQ(record("B")->sessionId, b_session);
  EXPECT_EQ(starts().size(), 3u);  // A's browser started anew

  Outcome closed = run({"--session-name", "A", "close"}, a);
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(run({"--session-name", "B", "get", "title"}, b).out, "Title B\n");
  EXPECT_TRUE(platform::is_process_alive(record("B")->launcherPid));
}

TEST_F(ConnectedBrowser, ACloseFollowedAtOnceByAnOpenStartsANewBrowser) {
  // The extension answers the close, then takes a while before its browser goes; its launcher
  // lives on for seconds after that, as web-ext does.
  const Env browser = this->browser(
      {.replies = json::array({reply("close", json::array({{{"respond", {{"ok", true}}}},
                                                          {{"sleep_ms", 1500}},
                                                          {{"close", true}}}))}),
       .heartbeat_ms = 1000,
       .reconnect_ms = std::nullopt,
       .linger_ms = 7000});
  const std::string first = launched_session(run({"launch", "--profile", "P"}, browser), "launched", "P");
  ASSERT_FALSE(first.empty());
  Outcome closed = run({"--session-name", "P", "close"}, browser);
  EXPECT_EQ(closed.code, 0u) << closed.err;
  Outcome opened = run({"--session-name", "P", "open", "https://a.test/"}, browser);
  EXPECT_EQ(opened.code, 0u) << opened.err;
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_FALSE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
  EXPECT_TRUE(platform::is_process_alive(starts()[1]["pid"].get<uint32_t>()));
  EXPECT_EQ(requests("open").size(), 1u);
  EXPECT_EQ(run({"--session-name", "P", "get", "title"}, browser).out, "Fake Title\n");
}

TEST_F(ConnectedBrowser, ABrowserWhoseLaunchTimedOutStaysConnectedWhateverWasPruned) {
  // Its host gone while Firefox holds the profile, its extension away for a minute: the command
  // finds the pipe gone and deletes the file itself.
  const std::string session = timed_out_browser({.heartbeat_ms = 1000, .reconnect_ms = 60000});
  ASSERT_FALSE(session.empty());
  kill_host(session);
  for (const Words& target : {Words{}, Words{"--session-name", "Default"}}) {
    Words title = target;
    title.insert(title.end(), {"get", "title"});
    expect_running_launcher_failure(run(title), "Default");
  }
  EXPECT_TRUE(session_files().empty());
  expect_one_browser_alive();
}

TEST_F(ConnectedBrowser, ABrowserWhoseLaunchTimedOutIsFoundAgainAfterAnExtensionReload) {
  // The extension reloads after answering: its host ends and deletes its own file, and the new
  // host comes three seconds later.
  const std::string session = timed_out_browser(
      {.replies = json::array({reply("reload", json::array({{{"respond", {{"ok", true}}}},
                                                           {{"sleep_ms", 100}},
                                                           {{"close", true}}}))}),
       .heartbeat_ms = 1000,
       .reconnect_ms = 3000});
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(run({"reload"}).code, 0u);
  ASSERT_TRUE(testing::wait_until([&] { return session_files().empty(); }));
  Outcome title = run({"get", "title"});
  EXPECT_EQ(title.out, "Fake Title\n");
  EXPECT_EQ(title.code, 0u) << title.err;
  expect_one_browser_alive();
}

TEST_F(ConnectedBrowser, ABrowserWhoseLaunchTimedOutIsLeftBeWhileItsHostIsStopped) {
  if (testing::windows()) GTEST_SKIP() << "a process is stopped with a signal on Linux only";
  const std::string session =
      timed_out_browser({.heartbeat_ms = 1000, .reconnect_ms = std::nullopt});
  ASSERT_FALSE(session.empty());
  const uint32_t host = host_pid(session);
  // What a host stopped past fifteen seconds leaves: a stale file, which the next command prunes.
  stop_host(session);
  for (const Words& target : {Words{"--session-name", "Default"}, Words{}}) {
    Words title = target;
    title.insert(title.end(), {"get", "title"});
    expect_running_launcher_failure(run(title), "Default");
  }
  send_signal("-CONT", host);
  expect_one_browser_alive();
}

TEST_F(ConnectedBrowser, LaunchSaysReusedOnlyOfAHostThatAnswered) {
  // Its host killed, the record's session file still live: the browser's new host, which comes a
  // second later, is named.
  const Env reconnecting = browser({.heartbeat_ms = 1000, .reconnect_ms = 1000});
  const std::string first = launched_session(run({"launch"}, reconnecting), "launched", "Default");
  ASSERT_FALSE(first.empty());
  kill_host(first);
  const std::string second = launched_session(run({"launch"}), "reused", "Default");
  EXPECT_NE(second, first);
  EXPECT_EQ(record("Default")->sessionId, second);
  EXPECT_EQ(run({"--session", second, "get", "title"}).out, "Fake Title\n");

  // The whole browser crashed: launcher, extension and host gone, the host's file still live.
  const Env ending = browser({.heartbeat_ms = 1000, .reconnect_ms = std::nullopt});
  const std::string crashed = launched_session(run({"launch", "--profile", "C"}, ending), "launched", "C");
  ASSERT_FALSE(crashed.empty());
  const uint32_t launcher = record("C")->launcherPid;
  kill_host(crashed);
  ASSERT_TRUE(testing::process_gone_within(launcher, 30000));
  ASSERT_TRUE(session_files().contains(crashed));
  EXPECT_NE(launched_session(run({"launch", "--profile", "C"}, ending), "launched", "C"), crashed);
  // No host is left to take the dead ones' files along.
  for (const std::string& dead : {first, crashed}) fs::remove(data() / "sessions" / (dead + ".json"));

  if (testing::windows()) return;  // a process is stopped with a signal on Linux only
  const std::string stopped = launched_session(run({"launch", "--profile", "S"}, ending), "launched", "S");
  ASSERT_FALSE(stopped.empty());
  const uint32_t host = host_pid(stopped);
  // Stopped past fifteen seconds: a busy pipe whose file is live would rightly be reused, and a
  // program of another test may be asking it.
  stop_host(stopped);
  expect_running_launcher_failure(run({"launch", "--profile", "S"}), "S");
  send_signal("-CONT", host);
  EXPECT_EQ(record("S")->sessionId, stopped);
}

TEST_F(ConnectedBrowser, ARecordCopiedFromAnotherProfileNeverReachesItsBrowser) {
  const Env a = browser({.title = "Title A", .heartbeat_ms = 1000, .reconnect_ms = std::nullopt});
  const Env b = browser({.title = "Title B", .heartbeat_ms = 1000});
  const std::string b_session = launched_session(run({"launch", "--profile", "B"}, b), "launched", "B");
  ASSERT_FALSE(b_session.empty());
  // A user cloning a profile copies its folder, launcher record and all.
  fs::copy(data() / "profiles" / "B", data() / "profiles" / "A", fs::copy_options::recursive);

  Outcome title = run({"--session-name", "A", "get", "title"}, a);
  EXPECT_EQ(title.out, "Title A\n");
  EXPECT_EQ(title.code, 0u) << title.err;
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_EQ(record("A")->profileName, "A");
  const std::string a_session = launched_session(run({"launch", "--profile", "A"}), "reused", "A");
  EXPECT_NE(a_session, b_session);
  EXPECT_NE(record("A")->launcherPid, record("B")->launcherPid);

  EXPECT_EQ(run({"--session-name", "A", "close"}).code, 0u);
  EXPECT_EQ(run({"--session-name", "B", "get", "title"}).out, "Title B\n");
  EXPECT_TRUE(platform::is_process_alive(record("B")->launcherPid));
}

}  // namespace
}  // namespace vesk
