// The launch before a state load: the profile is launched (faked here: the real host starts under
// the fake extension, as a launched Firefox would connect), then its session opens the saved page.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launch_command/launch_profile.h"
#include "support/fake_extension_driver.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using nlohmann::json;

// Every launch brings up one browser whose extension answers "open" with `open_reply`.
class FakeLaunches final : public ProvisioningServices {
 public:
  FakeLaunches(std::filesystem::path root, json open_reply)
      : root_(std::move(root)), open_reply_(std::move(open_reply)) {}

  std::vector<LaunchRequest> launches;
  std::unique_ptr<testing::FakeExtension> browser;

  Result<std::optional<SessionInfo>> find_profile_session(std::string_view) override {
    return std::optional<SessionInfo>();
  }
  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return std::nullopt;
  }
  Result<LaunchOutcome> launch_profile(const LaunchRequest& request) override {
    launches.push_back(request);
    const json script = {
        {"heartbeat_ms", 1000},
        {"replies", json::array({{{"match", {{"command", "open"}}},
                                  {"actions", json::array({{{"respond", open_reply_}}})}}})}};
    browser = std::make_unique<testing::FakeExtension>(testing::FakeExtensionOptions{
        .script = script, .script_dir = root_, .env = testing::isolated_env(root_)});
    LaunchOutcome outcome;
    outcome.session.sessionId = browser->session_id;
    outcome.profileName = request.profileName;
    return outcome;
  }
  Result<std::string> launch_profile_for_state_load(std::string_view, std::string_view) override {
    return fail("not here");
  }
  Result<void> annotate_session_profiles(std::vector<SessionInfo>&) override { return {}; }

 private:
  std::filesystem::path root_;
  json open_reply_;
};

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
    FakeLaunches services(root(), c.open_reply);
    auto id = launch_profile_for_state_load(services, "Work", "https://a.test/saved");
    ASSERT_EQ(services.launches.size(), 1u);
    EXPECT_EQ(services.launches[0], (LaunchRequest{"Work", "https://a.test/saved", std::nullopt}));
    // A plain open of the page, without policy contexts.
    EXPECT_EQ(services.browser->next_request(), json({{"args", {"open", "https://a.test/saved"}}}));
    if (c.error.empty()) {
      ASSERT_TRUE(id) << id.error().to_string();
      EXPECT_EQ(*id, services.browser->session_id);
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace vesk
