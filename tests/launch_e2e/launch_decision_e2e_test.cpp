// What a launch decides about the browser that a profile's launcher record names, one row per
// case of the profile's lock, its launcher, whether its browser has connected, and what its
// hosts do. Each row accepts every decision that is right for it, however slow the machine, and
// fails on what is wrong: a second browser, a browser ended, a failure with another message.
// The rows come in groups, which CTest runs as entries of their own (CMakeLists.txt).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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

enum class Hosts {
  kAnswer,          // its host answers
  kBusy,            // its host relays a long command, its file live
  kStopped,         // its host is stopped, past the liveness of its file
  kBackAfter8s,     // its host was killed; the extension comes back through a new one 8 s on
  kReconnect,       // its host was killed; the extension comes back a second on
  kGone,            // its host was killed, and Firefox ended with its extension
  kNeverConnected,  // Firefox runs, and its extension never connects
  kFetching,        // no Firefox yet: web-ext is still being fetched
};
enum class Then {
  kSameReused,      // its host is reused
  kReusedOnceBack,  // the launch fails as for a silent browser, or, when it looks after the
                    // extension is back, reuses the new host; once that is back, it is reused
  kRunningFailure,  // the launch fails and leaves the browser be
  kLaunched,        // the browser is ended or gone, and a new one started
};
struct Row {
  const char* profile;
  bool held;  // whether Firefox holds the profile's lock; else it let go as one whose lock file
              // was removed does, or it is not there
  Hosts hosts;
  bool launcher_ends;
  Then then;
  // The least a decision other than a reuse takes: the deadline that tells a silent browser
  // from one that is still to answer.
  uint64_t not_reused_after_ms = 0;
};

constexpr uint64_t kDeadline = kConnectedBrowserWaitMs - 500;

// Hosts that answer, the profile's lock held or let go: the browser is reused, never ended.
const Row kAnswering[] = {
    {"Answering", true, Hosts::kAnswer, false, Then::kSameReused},
    {"AnsweringEnded", true, Hosts::kAnswer, true, Then::kSameReused},
    {"FreeAnswering", false, Hosts::kAnswer, false, Then::kSameReused},
    {"FreeAnsweringEnded", false, Hosts::kAnswer, true, Then::kSameReused},
};
const Row kBusy[] = {
    {"Busy", true, Hosts::kBusy, false, Then::kSameReused},
    {"BusyEnded", true, Hosts::kBusy, true, Then::kSameReused},
};
const Row kSilent[] = {
    {"Stopped", true, Hosts::kStopped, false, Then::kRunningFailure, kDeadline},
    {"StoppedEnded", true, Hosts::kStopped, true, Then::kRunningFailure, kDeadline},
    {"Late", true, Hosts::kBackAfter8s, false, Then::kReusedOnceBack, kDeadline},
    {"LateEnded", true, Hosts::kBackAfter8s, true, Then::kReusedOnceBack, kDeadline},
};
const Row kComing[] = {
    {"Reconnecting", true, Hosts::kReconnect, false, Then::kReusedOnceBack, kDeadline},
    {"ReconnectingEnded", true, Hosts::kReconnect, true, Then::kReusedOnceBack, kDeadline},
    {"Unconnected", true, Hosts::kNeverConnected, false, Then::kLaunched,
     kUnconnectedBrowserWaitMs},
    {"UnconnectedEnded", true, Hosts::kNeverConnected, true, Then::kRunningFailure,
     kUnconnectedBrowserWaitMs},
};
const Row kGone[] = {
    {"Gone", false, Hosts::kGone, false, Then::kLaunched},
    {"Crashed", false, Hosts::kGone, true, Then::kLaunched},
    {"Fetching", false, Hosts::kFetching, false, Then::kLaunched},
};

// Every browser is a launcher (npx, web-ext) whose child is Firefox, which holds the profile
// from its start to its end (or until it lets go). Another profile's browser, whose host serves
// a long command while the launch looks, is there too: a host of another browser never counts,
// and holds up no decision.
class LaunchDecision : public testing::ConnectedBrowser, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    ConnectedBrowser::SetUp();
    // It does not come back once its host is killed at the end: a start of a new extension that
    // the teardown cuts short leaves, under Wine, a process that never runs and holds the files.
    other_ = browser({.replies = json::array({reply("wait", json::array({{{"sleep_ms", 60'000}},
                                                                        {{"respond", {{"ok", true}}}}}))}),
                      .reconnect_ms = std::nullopt});
    other_session_ = launched_session(run({"launch", "--profile", "Other"}, other_), "launched", "Other");
    ASSERT_FALSE(other_session_.empty());
    other_busy_ = std::jthread([this] { (void)run({"--session", other_session_, "wait", "1"}, other_); });
    ASSERT_TRUE(testing::wait_until([&] { return !requests("wait").empty(); }));
  }
  void TearDown() override {
    if (!other_session_.empty()) kill_host(other_session_);
    if (other_busy_.joinable()) other_busy_.join();
    ConnectedBrowser::TearDown();
  }

  // The failure that leaves the row's browser be.
  void expect_left_be(const Outcome& o, const Row& row, uint32_t firefox) const {
    if (row.launcher_ends) {
      expect_held_profile_failure(o, row.profile, firefox);
    } else {
      expect_running_launcher_failure(o, row.profile);
    }
  }

  // The session of the browser's new host, once its extension is back.
  std::string new_host(const std::string& first) const {
    std::string back;
    EXPECT_TRUE(testing::wait_until(
        [&] {
          for (const std::string& id : session_files()) {
            if (id != first && id != other_session_) back = id;
          }
          return !back.empty();
        },
        120'000));
    return back;
  }

  Env other_;
  std::string other_session_;
  std::jthread other_busy_;
};

TEST_P(LaunchDecision, Row) {
  const Row& row = GetParam();
  if (row.hosts == Hosts::kStopped && testing::windows()) {
    GTEST_SKIP() << "a process is stopped with a signal on Linux only";
  }
  Browser b{.replies = json::array({reply("wait", json::array({{{"sleep_ms", 8'000}},
                                                               {{"respond", {{"ok", true}}}}}))}),
            .reconnect_ms = std::nullopt,
            .own_launcher = true};
  if (row.hosts == Hosts::kReconnect) b.reconnect_ms = 1000;
  if (row.hosts == Hosts::kBackAfter8s) b.reconnect_ms = 8000;
  if (row.hosts == Hosts::kNeverConnected) b.connect_after_ms = 60'000;
  if (!row.held) b.lock_ms = 0;
  Env env = browser(b);
  if (row.hosts == Hosts::kFetching) {
    env = testing::with_overrides(env, {{"VESK_FAKE_FIREFOX_ACTION", "parent:late:60000"}});
  }
  const Words launch = {"launch", "--profile", row.profile};
  const size_t started_before = starts().size();
  std::string first;
  if (row.hosts == Hosts::kNeverConnected || row.hosts == Hosts::kFetching) {
    Outcome timed_out =
        run(launch, testing::with_overrides(env, {{"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "1000"}}));
    ASSERT_TRUE(timed_out.err.starts_with("timed out waiting for vesk-browser extension session"))
        << timed_out.out << timed_out.err;
  } else {
    first = launched_session(run(launch, env), "launched", row.profile);
    ASSERT_FALSE(first.empty());
  }
  const uint32_t launcher = record(row.profile)->launcherPid;
  // Firefox: the launcher's child.
  ASSERT_TRUE(testing::wait_until([&] { return starts().size() == started_before + 2; }));
  const uint32_t firefox = starts()[started_before + 1]["pid"].get<uint32_t>();
  Outcome busy_outcome;
  std::jthread busy;
  if (row.hosts == Hosts::kBusy) {
    const size_t waits = requests("wait").size();
    busy = std::jthread([&] { busy_outcome = run({"--session", first, "wait", "1"}); });
    ASSERT_TRUE(testing::wait_until([&] { return requests("wait").size() > waits; }));
  }
  const bool stops = row.hosts == Hosts::kStopped;
  if (stops) {
    stop_host(first);
  }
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
  const fs::path profile_dir = data() / "firefox-profiles" / row.profile;
  EXPECT_TRUE(testing::wait_until(
      [&] { return platform::read_profile_lock(profile_dir).value().held == row.held; }));

  const size_t started = starts().size();
  const uint64_t before = platform::monotonic_ms();
  const Outcome decided = run(launch);
  const uint64_t took = platform::monotonic_ms() - before;
  std::cout << "[ decision ] " << row.profile << ": " << took << " ms, exit " << decided.code
            << std::endl;
  switch (row.then) {
    case Then::kSameReused:
      EXPECT_EQ(launched_session(decided, "reused", row.profile), first);
      break;
    case Then::kReusedOnceBack:
      if (decided.code == 0) {
        const std::string next = launched_session(decided, "reused", row.profile);
        EXPECT_NE(next, first);
        EXPECT_EQ(record(row.profile)->sessionId, next);
      } else {
        expect_left_be(decided, row, firefox);
        EXPECT_GE(took, row.not_reused_after_ms);
      }
      break;
    case Then::kRunningFailure:
      expect_left_be(decided, row, firefox);
      EXPECT_GE(took, row.not_reused_after_ms);
      break;
    case Then::kLaunched:
      EXPECT_FALSE(launched_session(decided, "launched", row.profile).empty());
      EXPECT_GE(took, row.not_reused_after_ms);
      EXPECT_FALSE(platform::is_process_alive(launcher));
      EXPECT_FALSE(platform::is_process_alive(firefox));
      break;
  }
  if (row.then != Then::kLaunched) {
    EXPECT_EQ(starts().size(), started) << "a second browser was started";
    EXPECT_EQ(record(row.profile)->launcherPid, launcher);
    EXPECT_TRUE(platform::is_process_alive(firefox)) << "the browser was ended";
    if (!row.launcher_ends) {
      EXPECT_TRUE(platform::is_process_alive(launcher)) << "the launcher was ended";
    }
  }
  if (row.then == Then::kReusedOnceBack) {
    const std::string back = new_host(first);
    EXPECT_EQ(launched_session(run(launch), "reused", row.profile), back);
    EXPECT_EQ(starts().size(), started) << "a second browser was started";
  }
  if (stops) send_signal("-CONT", host_pid(first));
  if (busy.joinable()) {
    busy.join();
    EXPECT_EQ(busy_outcome.code, 0u) << busy_outcome.err;
  }
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) { return info.param.profile; }

INSTANTIATE_TEST_SUITE_P(Answering, LaunchDecision, ::testing::ValuesIn(kAnswering), row_name);
INSTANTIATE_TEST_SUITE_P(Busy, LaunchDecision, ::testing::ValuesIn(kBusy), row_name);
INSTANTIATE_TEST_SUITE_P(Silent, LaunchDecision, ::testing::ValuesIn(kSilent), row_name);
INSTANTIATE_TEST_SUITE_P(Coming, LaunchDecision, ::testing::ValuesIn(kComing), row_name);
INSTANTIATE_TEST_SUITE_P(Gone, LaunchDecision, ::testing::ValuesIn(kGone), row_name);

}  // namespace
}  // namespace vesk
