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
using testing::text;
using Words = std::vector<std::string>;

class ConnectedBrowser : public testing::LaunchE2e {
 protected:
  std::optional<LauncherMetadata> record(const std::string& profile) const {
    auto read = read_launcher_metadata(data() / "profiles" / profile / "launcher.json");
    return read && *read ? std::optional<LauncherMetadata>(**read) : std::nullopt;
  }
  void expect_running_launcher_failure(const Outcome& o, const std::string& profile) const {
    EXPECT_EQ(o.code, 1u) << o.out;
    EXPECT_EQ(o.err, "profile " + profile + " appears to be running under launcher PID " +
                         std::to_string(record(profile)->launcherPid) +
                         ", but no live vesk-browser session was found; close that "
                         "Firefox/web-ext instance or check " +
                         text(data() / "profiles" / profile / "web-ext.log") + "\n");
  }
  // The launcher of the only start is alive, and nothing else was started.
  void expect_one_browser_alive() const {
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
  }
  // A browser of "Default" whose launch timed out, whose extension connected later and that was
  // then used through the default target alone: its record names no session. Its session id.
  std::string timed_out_browser(Browser b) const {
    b.connect_after_ms = 2500;
    const Env browser = testing::with_overrides(this->browser(b), {{"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "1000"}});
    Outcome launched = run({"launch"}, browser);
    EXPECT_TRUE(launched.err.starts_with("timed out waiting for vesk-browser extension session"))
        << launched.out << launched.err;
    EXPECT_TRUE(testing::wait_until([&] { return !session_files().empty(); }));
    Outcome title = run({"get", "title"}, browser);
    EXPECT_EQ(title.out, "Fake Title\n") << title.err;
    EXPECT_EQ(record("Default")->sessionId, std::nullopt);
    const std::set<std::string> files = session_files();
    return files.empty() ? "" : *files.begin();
  }
  void send_signal(const char* which, uint32_t pid) const {
    const Outcome sent = testing::run_program("/bin/kill", {which, std::to_string(pid)}, root(), {});
    EXPECT_EQ(sent.code, 0u) << sent.err;
  }
};

TEST_F(ConnectedBrowser, ACommandRightAfterItsHostDiedReachesTheSameBrowser) {
  // The extension reconnects through a new host a second after its host ended, which is after
  // the command has found the old host gone.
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
    EXPECT_NE(record(profile)->sessionId, first) << profile;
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
      "wait", json::array({{{"sleep_ms", 12000}}, {{"respond", {{"ok", true}}}}}))})});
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
  ASSERT_EQ(testing::run_program("/bin/kill", {"-STOP", std::to_string(host)}, root(), {}).code, 0u);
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
  // Its host gone for good while its launcher lives on: the command finds the pipe gone and
  // deletes the file itself.
  const std::string session =
      timed_out_browser({.heartbeat_ms = 1000, .reconnect_ms = std::nullopt, .linger_ms = 60000});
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
  send_signal("-STOP", host);
  // What a host stopped past fifteen seconds leaves: a stale file, which the next command prunes.
  age_session(session, 16'000);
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
  send_signal("-STOP", host);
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

// What a launch decides about the browser that a profile's record names, one row per case: the
// state of its launcher, whether it has connected, and what its hosts do.
TEST_F(ConnectedBrowser, TheLaunchDecidesByItsLauncherItsConnectionAndItsHosts) {
  enum class Hosts { kAnswer, kBusy, kStopped, kGone, kReconnect, kNeverConnected };
  enum class Then { kReused, kSameReused, kRunningFailure, kLaunched };
  struct Row {
    const char* profile;
    Hosts hosts;
    bool launcher_ends;
    Then then;
    uint64_t at_least_ms;
    uint64_t below_ms;
  };
  const Row rows[] = {
      {"Answering", Hosts::kAnswer, false, Then::kSameReused, 0, 3'000},
      {"AnsweringEnded", Hosts::kAnswer, true, Then::kSameReused, 0, 3'000},
      {"Busy", Hosts::kBusy, false, Then::kSameReused, 0, 3'000},
      {"BusyEnded", Hosts::kBusy, true, Then::kSameReused, 0, 3'000},
      {"Stopped", Hosts::kStopped, false, Then::kRunningFailure, 4'500, 9'000},
      {"StoppedEnded", Hosts::kStopped, true, Then::kRunningFailure, 4'500, 9'000},
      {"Gone", Hosts::kGone, false, Then::kRunningFailure, 4'500, 9'000},
      {"Reconnecting", Hosts::kReconnect, false, Then::kReused, 0, 4'500},
      {"ReconnectingEnded", Hosts::kReconnect, true, Then::kReused, 0, 4'500},
      {"Crashed", Hosts::kGone, true, Then::kLaunched, 4'500, 9'000},
      {"Unconnected", Hosts::kNeverConnected, false, Then::kLaunched, 1'000, 5'000},
      {"UnconnectedEnded", Hosts::kNeverConnected, true, Then::kLaunched, 0, 5'000},
  };
  // Another profile's browser, whose host serves a long command while each launch looks: a host
  // of another browser never counts, and holds up no decision.
  const Env other = browser({.replies = json::array({reply(
                                 "wait", json::array({{{"sleep_ms", 60'000}}, {{"respond", {{"ok", true}}}}}))}),
                             .heartbeat_ms = 1000});
  const std::string other_session = launched_session(run({"launch", "--profile", "Other"}, other), "launched", "Other");
  ASSERT_FALSE(other_session.empty());
  std::thread other_busy([&] { (void)run({"--session", other_session, "wait", "1"}, other); });
  ASSERT_TRUE(testing::wait_until([&] { return !requests("wait").empty(); }));

  for (const Row& row : rows) {
    SCOPED_TRACE(row.profile);
    const bool stops = row.hosts == Hosts::kStopped;
    if (stops && testing::windows()) continue;  // a process is stopped with a signal on Linux only
    Browser b{.replies = json::array({reply("wait", json::array({{{"sleep_ms", 8'000}},
                                                                 {{"respond", {{"ok", true}}}}}))}),
              .heartbeat_ms = 1000,
              .reconnect_ms = std::nullopt,
              .own_launcher = true};
    if (row.hosts == Hosts::kReconnect) b.reconnect_ms = 1000;
    if (row.hosts == Hosts::kNeverConnected) b.connect_after_ms = 60'000;
    const Words launch = {"launch", "--profile", row.profile};
    std::string first;
    if (row.hosts == Hosts::kNeverConnected) {
      Outcome timed_out = run(launch, testing::with_overrides(browser(b), {{"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "1000"}}));
      ASSERT_TRUE(timed_out.err.starts_with("timed out waiting for vesk-browser extension session"))
          << timed_out.out << timed_out.err;
    } else {
      first = launched_session(run(launch, browser(b)), "launched", row.profile);
      ASSERT_FALSE(first.empty());
    }
    const uint32_t launcher = record(row.profile)->launcherPid;
    std::thread busy;
    Outcome busy_outcome;
    if (row.hosts == Hosts::kBusy) {
      const size_t waits = requests("wait").size();
      busy = std::thread([&] { busy_outcome = run({"--session", first, "wait", "1"}); });
      ASSERT_TRUE(testing::wait_until([&] { return requests("wait").size() > waits; }));
    }
    if (stops) send_signal("-STOP", host_pid(first));
    if (row.hosts == Hosts::kGone || row.hosts == Hosts::kReconnect) {
      kill_host(first);
      if (row.hosts == Hosts::kReconnect) {
        // A command found its pipe gone and deleted its file.
        fs::remove(data() / "sessions" / (first + ".json"));
      }
    }
    if (row.launcher_ends) {
      platform::terminate_process(launcher);
      ASSERT_TRUE(testing::process_gone_within(launcher, 30'000));
    }

    const size_t started = starts().size();
    const uint64_t before = platform::monotonic_ms();
    Outcome decided = run(launch, browser({.heartbeat_ms = 1000}));
    const uint64_t took = platform::monotonic_ms() - before;
    std::cout << "[ decision ] " << row.profile << ": " << took << " ms\n";
    EXPECT_GE(took, row.at_least_ms);
    EXPECT_LT(took, row.below_ms);
    switch (row.then) {
      case Then::kSameReused:
        EXPECT_EQ(launched_session(decided, "reused", row.profile), first);
        break;
      case Then::kReused: {
        const std::string next = launched_session(decided, "reused", row.profile);
        EXPECT_NE(next, first);
        EXPECT_EQ(record(row.profile)->sessionId, next);
        break;
      }
      case Then::kRunningFailure:
        expect_running_launcher_failure(decided, row.profile);
        break;
      case Then::kLaunched:
        EXPECT_FALSE(launched_session(decided, "launched", row.profile).empty());
        EXPECT_FALSE(platform::is_process_alive(launcher));
        break;
    }
    if (row.then != Then::kLaunched) {
      EXPECT_EQ(starts().size(), started) << "a second browser was started";
      EXPECT_EQ(record(row.profile)->launcherPid, launcher);
    }
    if (stops) send_signal("-CONT", host_pid(first));
    if (busy.joinable()) {
      busy.join();
      EXPECT_EQ(busy_outcome.code, 0u) << busy_outcome.err;
    }
  }
  kill_host(other_session);
  other_busy.join();
}

}  // namespace
}  // namespace vesk
