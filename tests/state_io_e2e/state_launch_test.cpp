// A state load that has to start a profile first. The handlers run in this process with the
// launch faked: it starts the real host under the fake extension, as a launched Firefox would
// connect, and hands back the new session.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "handlers.h"
#include "platform/platform.h"
#include "state_fixture.h"
#include "support/live_record.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using state_test::Browser;

// No profile has a live session; launching one starts a browser.
class LaunchingProvisioning final : public ProvisioningServices {
 public:
  fs::path root;  ///< the test's temporary folder, which the launched browser uses too
  std::vector<std::pair<std::string, std::string>> launches;  ///< profile name, URL
  std::unique_ptr<Browser> browser;

  // An engaged Result holding an empty optional, so every profile looks like it has no live
  // session and the handler has to launch one.
  Result<std::optional<SessionInfo>> find_profile_session(std::string_view) override {
    return std::optional<SessionInfo>();
  }
  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return std::nullopt;
  }
  // Notes each launch, then starts a Browser in the test folder. Its script answers open, import
  // and snapshot in that order, which is the order the tests take requests in. A second launch
  // would replace the first browser.
  Result<LaunchOutcome> launch_profile(const LaunchRequest& request) override {
    launches.emplace_back(request.profileName, request.url.value_or(""));
    browser = std::make_unique<Browser>(
        root, state_test::script({state_test::reply("open", {{"ok", true}}),
                                   state_test::import_reply(),
                                   state_test::reply("snapshot", {{"ok", true},
                                                                  {"result", {{"text", "tree"}}}})}));
    // The outcome names the session of the Browser just started, so the handler's later commands
    // reach that fake host.
    LaunchOutcome outcome;
    outcome.session.sessionId = browser->session_id;
    outcome.profileName = request.profileName;
    return outcome;
  }
  // Succeeds without touching the sessions.
  Result<void> annotate_session_profiles(std::vector<SessionInfo>&) override { return {}; }
};

class StateLaunchTest : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(platform::write_file(work() / "app.json", state_test::kStateFile));
    path = platform::path_to_utf8(work() / "app.json");
    provisioning.root = root();
  }
  void TearDown() override {
    provisioning.browser.reset();  // the host ends before its folder goes
    TempHome::TearDown();
  }
  // Runs `handler` with standard output captured into `out`.
  template <class Handler>
  Result<int> capture(Handler handler) {
    ::testing::internal::CaptureStdout();
    // The output is collected even when the handler fails, so a failing test can still check it.
    Result<int> outcome = handler();
    out = ::testing::internal::GetCapturedStdout();
    return outcome;
  }
  CliCommand::StateLoad load(PendingConfirmationTarget target) const {
    // Only the target and the state file's path vary between tests; the other fields stay empty or
    // false.
    return {std::move(target), {}, path, {}, false, InspectedStateChoice::None};
  }
  // The launched browser opens the saved page, then takes the import.
  void expect_import() {
    ASSERT_TRUE(provisioning.browser);
    // The page is opened before the import is sent, and the import carries kCompactStateFile
    // rather than the file's text as it was written.
    EXPECT_EQ(provisioning.browser->next_request(),
              json({{"args", {"open", "https://app.test/dash"}}}));
    EXPECT_EQ(provisioning.browser->next_request(),
              json({{"args", {"state", "import", state_test::kCompactStateFile}}}));
  }

  std::string path;
  std::string out;
  LaunchingProvisioning provisioning;
  // Declared after `provisioning`, so it is built after the object it is given.
  const handlers::Services services{provisioning};
};

// The expected launch list: one launch of `name` at the saved page.
const std::vector<std::pair<std::string, std::string>> launched(const std::string& name) {
  return {{name, "https://app.test/dash"}};
}

TEST_F(StateLaunchTest, AProfileWithoutSessionIsLaunchedAtTheSavedPage) {
  auto outcome = capture([&] {
    return handlers::run_state_load(load(PendingConfirmationTarget::session_name("work")),
                                    services);
  });
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(*outcome, 0);
  // Exactly one launch, for the named profile, at the saved page's URL.
  EXPECT_EQ(provisioning.launches, launched("work"));
  expect_import();
  EXPECT_TRUE(out.starts_with("Loaded active-origin state for https://app.test "
                              "(https://app.test/dash) from "))
      << out;
}

TEST_F(StateLaunchTest, ThePreloadLaunchesDefaultAndSendsTheCommandThere) {
  // The default target launches the profile named "Default", and the preload's command is
  // `snapshot`.
  const CliCommand::StatePreload preload{
      PendingConfirmationTarget::default_target(), {}, path, {"snapshot"}, {}, false};
  auto outcome = capture(
      [&] { return handlers::run_with_state_preload(preload, std::nullopt, services); });
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  // The snapshot reply's text "tree", printed with a line break and nothing else.
  EXPECT_EQ(out, "tree\n");
  EXPECT_EQ(provisioning.launches, launched("Default"));
  expect_import();
  EXPECT_EQ(provisioning.browser->next_request(), json({{"args", {"snapshot"}}}));
}

TEST_F(StateLaunchTest, AConfirmedLoadLaunchesToo) {
  // A pending confirmation for `state load` is saved first, so that run_confirm replays it against
  // the named session.
  PendingConfirmation record = vesk::testing::live_record({"state", "load", path});
  record.category = "state";
  record.target = PendingConfirmationTarget::session_name("work");
  ASSERT_TRUE(save_pending_confirmation(record));
  auto outcome = capture([&] {
    return handlers::run_confirm(CliCommand::Confirm{record.id, false}, services);
  });
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(provisioning.launches, launched("work"));
  expect_import();
}

TEST_F(StateLaunchTest, ASessionIdTargetIsNeverLaunched) {
  auto outcome = capture([&] {
    return handlers::run_state_load(
        load(PendingConfirmationTarget::session_id("6f1c2a3b-0000-4000-8000-000000000000")),
        services);
  });
  // A session-id target fails outright, with no launch and nothing printed.
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(provisioning.launches.empty());
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace vesk
