// What a launch decides about the browser that a profile's launcher record names, one row per
// case of its launcher, whether its browser has connected, and what its hosts do.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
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
