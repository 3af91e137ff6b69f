// A close returns once its own browser's launcher has gone, whatever the launcher record names
// and whether or not the host outlived its answer, and says so when the browser outlives the
// close's bound.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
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

using nlohmann::json;
using testing::Env;
using testing::Outcome;
using testing::reply;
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

TEST_F(CloseE2e, ACloseWhoseBrowserOutlivesItsBoundWarns) {
  // Launchers that live on 15 s after their hosts ended, past the close's 10 s bound.
  const Env lingering = browser({.replies = kCloseAtOnce, .heartbeat_ms = 1000,
                                 .reconnect_ms = std::nullopt, .linger_ms = 15000});
  for (const std::string profile : {"P", "Q"}) {
    ASSERT_FALSE(launched_session(run({"launch", "--profile", profile}, lingering), "launched",
                                  profile)
                     .empty());
  }
  const auto began = Clock::now();
  const std::vector<Outcome> closed =
      run_together({{"--session-name", "P", "close"}, {"--json", "--session-name", "Q", "close"}});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  EXPECT_GE(took.count(), 9500);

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
    EXPECT_TRUE(platform::is_process_alive(start["pid"].get<uint32_t>()));
  }
}

}  // namespace
}  // namespace vesk
