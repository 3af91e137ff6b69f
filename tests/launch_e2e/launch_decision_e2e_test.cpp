// What a launch decides about the browser that a profile's launcher record names, one row per
// case of the profile's lock, its launcher, whether its browser has connected, and what its
// hosts do.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "connected_browser_fixture.h"
#include "launch/recorded_browser.h"
#include "launch_fixture.h"
#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/profile_lock.h"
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

// Runs the command; how long it took, in ms.
uint64_t timed(const std::function<Outcome()>& command, Outcome& outcome) {
  const uint64_t before = platform::monotonic_ms();
  outcome = command();
  return platform::monotonic_ms() - before;
}

// What a launch decides about the browser that a profile's record names, one row per case: the
// profile's lock, the state of its launcher, whether it has connected, and what its hosts do.
// Every browser is a launcher (npx, web-ext) whose child is Firefox, which holds the profile
// from its start to its end.
TEST_F(ConnectedBrowser, TheLaunchDecidesByTheLockItsLauncherItsConnectionAndItsHosts) {
  enum class Hosts {
    kAnswer,          // its host answers
    kBusy,            // its host relays a long command, its file live
    kStopped,         // its host is stopped
    kBackAfter8s,     // its host was killed; the extension comes back through a new one 8 s on
    kReconnect,       // its host was killed; the extension comes back a second on
    kGone,            // its host was killed, and Firefox ended with its extension
    kNeverConnected,  // Firefox runs, and its extension never connects
    kFetching,        // no Firefox yet: web-ext is still being fetched
  };
  enum class Then { kSameReused, kReused, kRunningFailure, kLaunched };
  enum class Took { kAny, kAtOnce, kDeadline, kUnconnectedDeadline };
  struct Row {
    const char* profile;
    bool held;  // the profile's lock when the launch looks
    Hosts hosts;
    bool launcher_ends;
    Then then;
    Took took;
  };
  const Row rows[] = {
      {"Answering", true, Hosts::kAnswer, false, Then::kSameReused, Took::kAny},
      {"AnsweringEnded", true, Hosts::kAnswer, true, Then::kSameReused, Took::kAny},
      {"Busy", true, Hosts::kBusy, false, Then::kSameReused, Took::kAny},
      {"BusyEnded", true, Hosts::kBusy, true, Then::kSameReused, Took::kAny},
      {"Stopped", true, Hosts::kStopped, false, Then::kRunningFailure, Took::kDeadline},
      {"StoppedEnded", true, Hosts::kStopped, true, Then::kRunningFailure, Took::kDeadline},
      {"Late", true, Hosts::kBackAfter8s, false, Then::kRunningFailure, Took::kDeadline},
      {"LateEnded", true, Hosts::kBackAfter8s, true, Then::kRunningFailure, Took::kDeadline},
      {"Reconnecting", true, Hosts::kReconnect, false, Then::kReused, Took::kAny},
      {"ReconnectingEnded", true, Hosts::kReconnect, true, Then::kReused, Took::kAny},
      {"Unconnected", true, Hosts::kNeverConnected, false, Then::kLaunched,
       Took::kUnconnectedDeadline},
      {"UnconnectedEnded", true, Hosts::kNeverConnected, true, Then::kRunningFailure,
       Took::kUnconnectedDeadline},
      {"Gone", false, Hosts::kGone, false, Then::kLaunched, Took::kAtOnce},
      {"Crashed", false, Hosts::kGone, true, Then::kLaunched, Took::kAtOnce},
      {"Fetching", false, Hosts::kFetching, false, Then::kLaunched, Took::kAtOnce},
  };
  // Another profile's browser, whose host serves a long command while each launch looks: a host
  // of another browser never counts, and holds up no decision. Its launch is the run's first.
  // It does not come back once its host is killed at the end: a start of a new extension that
  // the teardown cuts short leaves, under Wine, a process that never runs and holds the files.
  const Env other = browser({.replies = json::array({reply(
                                 "wait", json::array({{{"sleep_ms", 60'000}}, {{"respond", {{"ok", true}}}}}))}),
                             .heartbeat_ms = 1000,
                             .reconnect_ms = std::nullopt});
  Outcome other_launched;
  const uint64_t first_launch_ms =
      timed([&] { return run({"launch", "--profile", "Other"}, other); }, other_launched);
  const std::string other_session = launched_session(other_launched, "launched", "Other");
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
    if (row.hosts == Hosts::kBackAfter8s) b.reconnect_ms = 8000;
    if (row.hosts == Hosts::kNeverConnected) b.connect_after_ms = 60'000;
    Env env = browser(b);
    if (row.hosts == Hosts::kFetching) {
      env = testing::with_overrides(env, {{"VESK_FAKE_FIREFOX_ACTION", "parent:late:60000"}});
    }
    const Words launch = {"launch", "--profile", row.profile};
    const size_t started_before = starts().size();
    std::string first;
    uint64_t baseline_ms = first_launch_ms;
    if (row.hosts == Hosts::kNeverConnected || row.hosts == Hosts::kFetching) {
      Outcome timed_out =
          run(launch, testing::with_overrides(env, {{"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "1000"}}));
      ASSERT_TRUE(timed_out.err.starts_with("timed out waiting for vesk-browser extension session"))
          << timed_out.out << timed_out.err;
    } else {
      Outcome launched;
      baseline_ms = std::max(baseline_ms, timed([&] { return run(launch, env); }, launched));
      first = launched_session(launched, "launched", row.profile);
      ASSERT_FALSE(first.empty());
    }
    const uint32_t launcher = record(row.profile)->launcherPid;
    // Firefox: the launcher's child.
    ASSERT_TRUE(testing::wait_until([&] { return starts().size() == started_before + 2; }));
    const uint32_t firefox = starts()[started_before + 1]["pid"].get<uint32_t>();
    std::thread busy;
    Outcome busy_outcome;
    if (row.hosts == Hosts::kBusy) {
      const size_t waits = requests("wait").size();
      busy = std::thread([&] { busy_outcome = run({"--session", first, "wait", "1"}); });
      ASSERT_TRUE(testing::wait_until([&] { return requests("wait").size() > waits; }));
    }
    if (stops) send_signal("-STOP", host_pid(first));
    if (row.hosts == Hosts::kGone || row.hosts == Hosts::kReconnect ||
        row.hosts == Hosts::kBackAfter8s) {
      kill_host(first);
      if (row.hosts == Hosts::kReconnect) {
        // A command found its pipe gone and deleted its file.
        fs::remove(data() / "sessions" / (first + ".json"));
      }
    }
    if (row.hosts == Hosts::kGone) {
      ASSERT_TRUE(testing::process_gone_within(firefox, 30'000));
    }
    if (row.launcher_ends) {
      platform::terminate_process(launcher);
      ASSERT_TRUE(testing::process_gone_within(launcher, 30'000));
    }

    EXPECT_EQ(platform::read_profile_lock(data() / "firefox-profiles" / row.profile).value().held,
              row.held);
    const size_t started = starts().size();
    Outcome decided;
    const uint64_t took =
        timed([&] { return run(launch, browser({.heartbeat_ms = 1000})); }, decided);
    std::cout << "[ decision ] " << row.profile << ": " << took << " ms (first launch "
              << baseline_ms << " ms)" << std::endl;
    switch (row.took) {
      case Took::kAny:
        break;
      case Took::kAtOnce:
        // Not after the search a connected browser gets: a launch as long as a first one.
        EXPECT_LT(took, baseline_ms + kConnectedBrowserWaitMs / 2);
        break;
      case Took::kDeadline:
        EXPECT_GE(took, kConnectedBrowserWaitMs - 500);
        break;
      case Took::kUnconnectedDeadline:
        EXPECT_GE(took, kUnconnectedBrowserWaitMs);
        break;
    }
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
        // The process that holds the profile, where the system names it, once the launcher
        // has ended.
        expect_running_launcher_failure(
            decided, row.profile, row.launcher_ends && !testing::windows() ? firefox : launcher);
        break;
      case Then::kLaunched:
        EXPECT_FALSE(launched_session(decided, "launched", row.profile).empty());
        EXPECT_FALSE(platform::is_process_alive(launcher));
        EXPECT_FALSE(platform::is_process_alive(firefox));
        break;
    }
    if (row.then != Then::kLaunched) {
      EXPECT_EQ(starts().size(), started) << "a second browser was started";
      EXPECT_EQ(record(row.profile)->launcherPid, launcher);
      EXPECT_TRUE(platform::is_process_alive(firefox));
    }
    if (row.hosts == Hosts::kBackAfter8s) {
      // Its extension comes back during the next launch's search, which reuses it.
      const std::string next = launched_session(run(launch, browser({})), "reused", row.profile);
      EXPECT_NE(next, first);
      EXPECT_EQ(starts().size(), started) << "a second browser was started";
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
