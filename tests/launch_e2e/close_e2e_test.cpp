// A close returns once its own browser has gone, Firefox and launcher, whatever the launcher
// record names and whether or not the host outlived its answer, and leaves nothing of it for the
// next launch; it says so when the browser outlives the close's bound.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "connected_browser_fixture.h"
#include "launch/closed_browser.h"
#include "launch_fixture.h"
#include "launcher_record/launcher_record.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/profile_lock.h"
#include "session/constants.h"
#include "support/program_run.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Env;
using testing::Outcome;
using testing::reply;
using testing::text;
using testing::with_overrides;
using Words = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

class CloseE2e : public testing::ConnectedBrowser {
 protected:
  // Runs the command; how long it took, in ms.
  int64_t timed_run(const Words& args, const Env& env, Outcome& outcome) const {
    const auto start = Clock::now();
    outcome = run(args, env);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  }
};

// The extension answers a close and closes its port at once, as a closing Firefox does: its host
// ends and takes its file along while the answer is on its way.
const json kCloseAtOnce =
    json::array({reply("close", json::array({{{"respond", {{"ok", true}}}}, {{"close", true}}}))});

TEST_F(CloseE2e, ACloseWaitsForTheLauncherOfABrowserWhoseRecordNamesNoSession) {
  // A launch that timed out; the browser connected later and was used through the default
  // target alone. Its launcher lives on 7 s after its host ended, as web-ext does.
  Browser b{.replies = kCloseAtOnce, .heartbeat_ms = 1000, .reconnect_ms = std::nullopt,
            .linger_ms = 7000};
  ASSERT_FALSE(timed_out_browser(b).empty());
  const Env late = browser(b);
  const uint32_t launcher = starts().at(0)["pid"].get<uint32_t>();

  Outcome closed;
  const int64_t took = timed_run({"close"}, late, closed);
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(closed.err, "");
  EXPECT_FALSE(platform::is_process_alive(launcher)) << "close returned after " << took << " ms";
  EXPECT_GE(took, 6000);

  // Nothing of the old browser is left: an open starts a new one and is answered by it.
  Outcome opened = run({"open", "https://a.test/"}, browser({}));
  EXPECT_EQ(opened.code, 0u) << opened.err;
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_TRUE(platform::is_process_alive(starts()[1]["pid"].get<uint32_t>()));
  EXPECT_EQ(requests("open").size(), 1u);
}

// An open right after a close starts its browser as a first launch does: the close leaves
// neither the launcher record nor its mark, so the launch has nothing to search for. Also when the
// browser's launcher had gone before the close, and the close waited for Firefox itself.
class AnOpenRightAfterAClose : public CloseE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(AnOpenRightAfterAClose, FindsNothingOfTheOldBrowser) {
  const bool launcher_gone = GetParam();
  const std::string profile = launcher_gone ? "Orphaned" : "Whole";
  // Launched by the launcher that stands for npx and web-ext, Firefox its child, when the
  // launcher is to go; else Firefox the launcher itself, as in xpi mode.
  const Env b = browser({.reconnect_ms = std::nullopt, .own_launcher = launcher_gone});
  const Words open = {"--session-name", profile, "open", "https://a.test/"};
  Outcome opened = run(open, b);
  ASSERT_EQ(opened.code, 0u) << opened.err;
  const std::optional<LauncherMetadata> launched = record(profile);
  ASSERT_TRUE(launched && launched->launchId);
  if (launcher_gone) {
    platform::terminate_process(launched->launcherPid);
    ASSERT_TRUE(testing::process_gone_within(launched->launcherPid, 30'000));
  }

  Outcome closed = run({"--session-name", profile, "close"}, b);
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(closed.err, "");
  EXPECT_FALSE(fs::exists(data() / "profiles" / profile / "launcher.json"));
  EXPECT_FALSE(fs::exists(data() / "connected-launches" / *launched->launchId));

  const size_t started = starts().size();
  const size_t opens = requests("open").size();
  opened = run(open, b);
  EXPECT_EQ(opened.code, 0u) << opened.err;
  EXPECT_GT(starts().size(), started);
  EXPECT_EQ(requests("open").size(), opens + 1);
}

INSTANTIATE_TEST_SUITE_P(CloseE2e, AnOpenRightAfterAClose, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "Orphaned" : "Whole");
                         });

// A row's test is named by its profile.
template <class Row>
std::string profile_of(const ::testing::TestParamInfo<Row>& info) {
  return info.param.profile;
}

// Once the extension has answered a close, Firefox takes seconds to quit while its host still
// answers. A launch of the profile meanwhile waits for the close, and then starts a new browser:
// never "reused" of the closing one. Firefox as the launcher itself (xpi mode), and under a
// launcher that lingers after it (web-ext); closed by a close, or by a batch that closes in any
// of its lines, at any depth.
struct CloseRow {
  std::string profile;
  uint64_t linger_ms;
  Words close;
};
const CloseRow kCloseRows[] = {
    {"Direct", 0, {"close"}},
    {"Lingering", 2000, {"close"}},
    {"Batch", 0, {"batch", "get title", "close"}},
    {"Nested", 2000, {"batch", "--bail", "batch 'get title' quit"}},
};

class ALaunchDuringAClose : public CloseE2e, public ::testing::WithParamInterface<CloseRow> {};

TEST_P(ALaunchDuringAClose, WaitsForItAndStartsANewBrowser) {
  const CloseRow& row = GetParam();
  const json slow = json::array({{{"respond", {{"ok", true}}}}, {{"sleep_ms", 4000}}, {{"close", true}}});
  const json slow_close = json::array({reply("close", slow), reply("batch", slow)});
  const Env b = browser({.replies = slow_close, .reconnect_ms = std::nullopt,
                         .linger_ms = row.linger_ms, .shutdown_ms = 2000});
  const std::string first =
      launched_session(run({"launch", "--profile", row.profile}, b), "launched", row.profile);
  ASSERT_FALSE(first.empty());
  const uint32_t launcher = record(row.profile)->launcherPid;
  const size_t started = starts().size();
  const size_t closes = requests(row.close[0]).size();
  Words close = {"--session-name", row.profile};
  close.insert(close.end(), row.close.begin(), row.close.end());
  Outcome closed;
  std::jthread closing([&] { closed = run(close, b); });
  // The extension has taken the close: its answer is on its way, its host still there.
  ASSERT_TRUE(testing::wait_until([&] { return requests(row.close[0]).size() > closes; }));
  const Outcome launched = run({"launch", "--profile", row.profile}, b);
  closing.join();
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(closed.err, "");
  const std::string next = launched_session(launched, "launched", row.profile);
  EXPECT_NE(next, first);
  EXPECT_EQ(record(row.profile)->sessionId, next);
  EXPECT_FALSE(platform::is_process_alive(launcher));
  ASSERT_EQ(starts().size(), started + 1);
  EXPECT_TRUE(platform::is_process_alive(starts().back()["pid"].get<uint32_t>()));
}

// One row a CTest entry (CMakeLists.txt): each waits seconds for its close.
INSTANTIATE_TEST_SUITE_P(CloseE2e, ALaunchDuringAClose, ::testing::ValuesIn(kCloseRows),
                         profile_of<CloseRow>);

// A batch that closes is a close: it returns once its browser has gone and forgets it, so that
// a launch right after it, and the next command, reach a new browser. Its lines inline or on
// standard input; through the default target and by profile name.
struct BatchRow {
  std::string profile;
  Words batch;
  std::optional<std::string> input;
  Words next;
  std::string next_out;
};
const BatchRow kBatchRows[] = {
    {"Default", {"batch", "get title", "close"}, std::nullopt, {"get", "title"}, "Fake Title\n"},
    {"Work",
     {"--session-name", "Work", "batch", "--bail"},
     R"(["get title", ["exit"]])",
     {"launch", "--profile", "Work"},
     ""},
};

class TheCommandAfterABatchThatCloses : public CloseE2e,
                                        public ::testing::WithParamInterface<BatchRow> {};

TEST_P(TheCommandAfterABatchThatCloses, ReachesANewBrowser) {
  const BatchRow& row = GetParam();
  // The browser takes two seconds to go once it has answered.
  const json slow = json::array({{{"respond", {{"ok", true}, {"result", {{"text", "done"}}}}}},
                                 {{"sleep_ms", 2000}},
                                 {{"close", true}}});
  const Env b = browser({.replies = json::array({reply("batch", slow)}),
                         .reconnect_ms = std::nullopt, .shutdown_ms = 1000});
  const std::string first =
      launched_session(run({"launch", "--profile", row.profile}, b), "launched", row.profile);
  ASSERT_FALSE(first.empty());
  const std::optional<LauncherMetadata> launched = record(row.profile);
  ASSERT_TRUE(launched && launched->launchId);
  const size_t started = starts().size();

  const Outcome closed = run_cli(row.batch, env(b), row.input);
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(closed.out, "done\n");
  EXPECT_EQ(closed.err, "");
  EXPECT_FALSE(platform::is_process_alive(launched->launcherPid));
  EXPECT_FALSE(session_files().contains(first));
  EXPECT_FALSE(fs::exists(data() / "profiles" / row.profile / "launcher.json"));
  EXPECT_FALSE(fs::exists(data() / "connected-launches" / *launched->launchId));

  const Outcome next = run(row.next, b);
  EXPECT_EQ(next.code, 0u) << next.err;
  ASSERT_EQ(starts().size(), started + 1);
  if (row.next_out.empty()) {
    EXPECT_NE(launched_session(next, "launched", row.profile), first);
  } else {
    EXPECT_EQ(next.out, row.next_out);
  }
  EXPECT_NE(record(row.profile)->sessionId, first);
}

INSTANTIATE_TEST_SUITE_P(CloseE2e, TheCommandAfterABatchThatCloses,
                         ::testing::ValuesIn(kBatchRows), profile_of<BatchRow>);

// A batch that the browser answers with a failure, as one that stopped before its close
// (--bail), closed nothing: its browser is left as it was, and reused.
TEST_F(CloseE2e, ABatchThatFailedBeforeItsCloseLeavesItsBrowserBe) {
  const json failed = json::array({{{"respond", {{"ok", false},
                                                 {"error", {{"code", "ElementNotFound"},
                                                            {"message", "no element @e9"}}}}}}});
  const Env b = browser({.replies = json::array({reply("batch", failed)}),
                         .reconnect_ms = std::nullopt});
  const std::string first = launched_session(run({"launch", "--profile", "P"}, b), "launched", "P");
  ASSERT_FALSE(first.empty());
  std::optional<LauncherMetadata> before = record("P");
  ASSERT_TRUE(before);

  const Outcome closed = run({"--session-name", "P", "batch", "--bail", "click @e9", "close"}, b);
  EXPECT_EQ(closed.code, 44u) << closed.err;
  const std::optional<LauncherMetadata> after = record("P");
  ASSERT_TRUE(after);
  // A launch answered before the extension's hello records the profile id as pending; the
  // lookup of the batch may bring it up to the id of that hello. Nothing else of the record may
  // move.
  if (before->profileId == kPendingProfileId && after->profileId == Browser{}.profile_id) {
    before->profileId = after->profileId;
  }
  EXPECT_EQ(*after, *before);
  EXPECT_TRUE(session_files().contains(first));
  EXPECT_EQ(launched_session(run({"launch", "--profile", "P"}, b), "reused", "P"), first);
  EXPECT_EQ(starts().size(), 1u);
}

// A browser that outlives the close's bound, its host still answering, is never reused: its
// record stays, marked closing, and a launch waits until it has gone and starts anew, or says,
// within a time-out that it outlives, that it is still closing.
TEST_F(CloseE2e, ABrowserThatOutlivesItsClosesBoundIsNeverReused) {
  const json slow_close = json::array({reply(
      "close", json::array({{{"respond", {{"ok", true}}}}, {{"sleep_ms", 20000}}, {{"close", true}}}))});
  const Env b = browser({.replies = slow_close, .reconnect_ms = std::nullopt});
  for (const std::string profile : {"P", "Q"}) {
    ASSERT_FALSE(
        launched_session(run({"launch", "--profile", profile}, b), "launched", profile).empty());
  }
  const std::string p_first = record("P")->sessionId.value_or("");
  const uint32_t p_launcher = record("P")->launcherPid;
  const std::vector<Outcome> closed =
      run_together({{"--session-name", "P", "close"}, {"--session-name", "Q", "close"}});
  for (size_t i = 0; i < closed.size(); ++i) {
    const std::string profile = i == 0 ? "P" : "Q";
    EXPECT_EQ(closed[i].code, 0u);
    EXPECT_EQ(closed[i].err, "warning: the browser of profile " + profile +
                                 " has not closed yet; it may still answer the next command\n");
    EXPECT_TRUE(record(profile)->closing);
  }

  const Outcome early = run({"launch", "--profile", "Q"},
                            with_overrides(b, {{"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "1000"}}));
  EXPECT_EQ(early.code, 1u) << early.out;
  EXPECT_EQ(early.err,
            "timed out waiting for vesk-browser extension session; the browser of profile Q is "
            "still closing; check " +
                text(data() / "profiles" / "Q" / "web-ext.log") + "\n");
  EXPECT_EQ(starts().size(), 2u);

  const std::string next = launched_session(run({"launch", "--profile", "P"}, b), "launched", "P");
  EXPECT_NE(next, p_first);
  EXPECT_FALSE(platform::is_process_alive(p_launcher));
  EXPECT_EQ(starts().size(), 3u);
}

// A launch can hold the profile's launch lock for its whole time-out: a close waits for it only
// so long, then closes its browser without it.
TEST_F(CloseE2e, ACloseWaitsForTheLaunchLockOnlySoLong) {
  const Env b = browser({.reconnect_ms = std::nullopt});
  ASSERT_FALSE(launched_session(run({"launch"}, b), "launched", "Default").empty());
  const uint32_t launcher = record("Default")->launcherPid;
  auto held = platform::lock_file_exclusive(data() / "profiles" / "Default" / "launch.lock", 0);
  ASSERT_TRUE(held && *held);
  // Let go of at last, so that a close that waited for it without a bound still ends.
  std::atomic<bool> let_go = false;
  std::jthread holding([&](std::stop_token stop) {
    const uint64_t until = platform::monotonic_ms() + 120'000;
    while (!stop.stop_requested() && platform::monotonic_ms() < until) platform::sleep_ms(10);
    let_go = true;
    held->reset();
  });

  Outcome closed;
  const int64_t took = timed_run({"close"}, b, closed);
  EXPECT_FALSE(let_go) << "the close waited " << took << " ms, until the lock was let go";
  EXPECT_GE(took, static_cast<int64_t>(kCloseLockWaitMs));
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(closed.err, "");
  EXPECT_FALSE(platform::is_process_alive(launcher));
}

// A close of a browser whose launcher has gone waits for Firefox itself: it returns once Firefox
// has let go of the profile.
TEST_F(CloseE2e, ACloseOfABrowserWhoseLauncherHasGoneReturnsOnceTheProfileIsFree) {
  // Firefox takes three seconds to shut down once its extension has gone.
  const Env b = browser({.replies = kCloseAtOnce, .heartbeat_ms = 1000,
                         .reconnect_ms = std::nullopt, .shutdown_ms = 3000,
                         .own_launcher = true});
  ASSERT_FALSE(launched_session(run({"launch"}, b), "launched", "Default").empty());
  const uint32_t launcher = record("Default")->launcherPid;
  platform::terminate_process(launcher);
  ASSERT_TRUE(testing::process_gone_within(launcher, 30'000));

  Outcome closed = run({"close"}, b);
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(closed.err, "");
  EXPECT_FALSE(platform::read_profile_lock(data() / "firefox-profiles" / "Default").value().held);
  EXPECT_FALSE(fs::exists(data() / "profiles" / "Default" / "launcher.json"));
}

TEST_F(CloseE2e, ACloseWhoseBrowserOutlivesItsBoundWarns) {
  // Launchers that live on 15 s after their hosts ended, past the close's 10 s bound; and a
  // Firefox whose launcher has gone that takes 15 s to shut down.
  const Env lingering = browser({.replies = kCloseAtOnce, .heartbeat_ms = 1000,
                                 .reconnect_ms = std::nullopt, .linger_ms = 15000});
  const Env shutting_down = browser({.replies = kCloseAtOnce, .heartbeat_ms = 1000,
                                     .reconnect_ms = std::nullopt, .shutdown_ms = 15000,
                                     .own_launcher = true});
  for (const std::string profile : {"P", "Q", "R"}) {
    ASSERT_FALSE(launched_session(run({"launch", "--profile", profile},
                                      profile == "R" ? shutting_down : lingering),
                                  "launched", profile)
                     .empty());
  }
  const uint32_t r_launcher = record("R")->launcherPid;
  platform::terminate_process(r_launcher);
  ASSERT_TRUE(testing::process_gone_within(r_launcher, 30'000));
  const auto began = Clock::now();
  const std::vector<Outcome> closed =
      run_together({{"--session-name", "P", "close"}, {"--json", "--session-name", "Q", "close"},
                    {"--session-name", "R", "close"}});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  EXPECT_GE(took.count(), 9500);
  EXPECT_EQ(closed[2].code, 0u);
  EXPECT_EQ(closed[2].err,
            "warning: the browser of profile R has not closed yet; it may still answer the next "
            "command\n");
  // The browser still runs: its record stays.
  EXPECT_EQ(record("R")->launcherPid, r_launcher);

  EXPECT_EQ(closed[0].code, 0u);
  EXPECT_EQ(closed[0].err,
            "warning: the browser of profile P has not closed yet; it may still answer the next "
            "command\n");
  EXPECT_EQ(closed[1].code, 0u);
  EXPECT_EQ(closed[1].err, "");
  const json envelope = json::parse(closed[1].out, nullptr, false);
  EXPECT_EQ(envelope.value("success", false), true) << closed[1].out;
  EXPECT_EQ(envelope.value("warnings", json()),
            json::array({{{"code", "BROWSER_NOT_CLOSED"},
                          {"feature", "close"},
                          {"message",
                           "the browser of profile Q has not closed yet; it may still answer the "
                           "next command"}}}))
      << closed[1].out;
  for (const json& start : starts()) {
    if (start["pid"].get<uint32_t>() == r_launcher) continue;
    EXPECT_TRUE(platform::is_process_alive(start["pid"].get<uint32_t>()));
  }
}

}  // namespace
}  // namespace vesk
