/*
 * Uses a fake whose launches are always refused. A save by profile name fails with
 * session_not_found without trying to launch. A load tries exactly one launch, at the saved page's
 * display URL, and returns the fake's refusal unchanged.
 */
#include "state_save_load/state_target.h"

#include <gtest/gtest.h>

#include "session/data_dir.h"
#include "support/refusing_launch.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

class StateTargetByName : public testing::TempHome {
 protected:
  // Creates the session directories under the temporary home before each test.
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(ensure_session_dirs());
  }
};

TEST_F(StateTargetByName, ASaveNeverLaunchesALoadLaunchesAtTheSavedPage) {
  testing::RefusingLaunch fake;
  const auto work = PendingConfirmationTarget::session_name("Work");

  auto save = call_session_for_state_save(fake, work, new_command_request({"x"}).value());
  EXPECT_EQ(save.error().to_string(),
            "session_not_found: state save requires a live vesk-browser session for profile name "
            "`Work`. Run `vesk-browser --session-name Work open <url>` first.");
  EXPECT_TRUE(fake.refused.empty());

  auto load = call_session_for_state_load(fake, work, "https://a.test/p?q=1#f",
                                          [](const PipePut& put) { return put("{}\n"); });
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error().to_string(), testing::refused_launch_error().to_string());
  ASSERT_EQ(fake.refused.size(), 1u);
  // The recorded launch drops "?q=1#f" from the saved URL.
  EXPECT_EQ(fake.refused[0],
            (LaunchRequest{"Work", std::string("https://a.test/p"), std::nullopt}));
}

}  // namespace
}  // namespace vesk
