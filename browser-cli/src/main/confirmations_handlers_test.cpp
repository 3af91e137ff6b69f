#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handlers.h"
#include "support/live_record.h"
#include "support/refusing_launch.h"
#include "support/temp_home.h"

namespace vesk::handlers {
namespace {

using Words = std::vector<std::string>;

class ConfirmHandler : public vesk::testing::TempHome {
 protected:
  PendingConfirmation& record(Words words) {
    pending = vesk::testing::live_record(std::move(words));
    return pending;
  }
  void save() { ASSERT_TRUE(save_pending_confirmation(pending)); }
  bool file_left() const {
    return std::filesystem::exists(data() / "confirmations" / (pending.id + ".json"));
  }
  Result<int> confirm(bool json = false) {
    return run_confirm(CliCommand::Confirm{pending.id, json}, services);
  }

  PendingConfirmation pending;
  testing::RefusingLaunch provisioning;
  const Services services{provisioning};
};

TEST_F(ConfirmHandler, OtherRecordsGoToThePlainReplay) {
  // With no live session, the plain replay of `wait` (without "--download") launches "Default";
  // a `state` word other than save or load may not start the browser.
  const struct {
    Words words;
    std::string error;
  } cases[] = {
      {{"wait", "100"}, testing::refused_launch_error().to_string()},
      {{"state", "list"}, "extension_disconnected: no live Firefox extension session found"},
  };
  for (const auto& c : cases) {
    record(c.words);
    save();
    auto outcome = confirm();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), c.error);
  }
}

TEST_F(ConfirmHandler, StateRecordWithoutPathFailsAfterConsuming) {
  record({"state", "save"});
  save();
  auto outcome = confirm();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "invalid_args: pending confirmation record is missing state path");
  EXPECT_FALSE(file_left());
}

TEST_F(ConfirmHandler, AMissingRecordIsReportedWithItsExitCode) {
  record({"click", "#a"});
  ::testing::internal::CaptureStdout();
  auto outcome = confirm(true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, 2);
  EXPECT_NE(out.find("\"code\": \"confirmation_not_found\""), std::string::npos) << out;
}

}  // namespace
}  // namespace vesk::handlers
