// The launch before a state load: the profile is launched (faked here: the real host starts under
// the fake extension, as a launched Firefox would connect), then its session opens the saved page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state_save_load/state_target.h"
#include "support/fake_launch.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using nlohmann::json;

using StateLoadLaunch = testing::TempHome;

TEST_F(StateLoadLaunch, TheLaunchedSessionOpensTheSavedPage) {
  const struct {
    json open_reply;
    std::string error;
  } cases[] = {
      {{{"ok", true}}, ""},
      {{{"ok", false}, {"error", {{"code", "navigation_failed"}, {"message", "no route"}}}},
       "browser_launch_failed: failed to open saved state URL before load: navigation_failed: no "
       "route"},
      {{{"ok", false}}, "browser_launch_failed: failed to open saved state URL before load: "
                        "unknown open failure"},
  };
  for (const auto& c : cases) {
    const json script = {
        {"heartbeat_ms", 1000},
        {"replies", json::array({{{"match", {{"command", "open"}}},
                                  {"actions", json::array({{{"respond", c.open_reply}}})}}})}};
    testing::FakeLaunch services(
        {.script = script, .script_dir = root(), .env = testing::isolated_env(root())});
    auto id = launch_profile_for_state_load(services, "Work", "https://a.test/saved");
    ASSERT_EQ(services.launches.size(), 1u);
    EXPECT_EQ(services.launches[0], (LaunchRequest{"Work", "https://a.test/saved", std::nullopt}));
    // A plain open of the page, without policy contexts.
    EXPECT_EQ(services.browser->next_request(), json({{"args", {"open", "https://a.test/saved"}}}));
    if (c.error.empty()) {
      ASSERT_TRUE(id) << id.error().to_string();
      EXPECT_EQ(id->sessionId, services.browser->session_id);
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace vesk
