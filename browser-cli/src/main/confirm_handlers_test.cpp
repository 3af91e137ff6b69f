/*
 * Checks how run_confirm routes a saved pending record. Each case saves a record in the temporary
 * home and confirms it by id. It then checks which replay ran, with what target, and whether the
 * record's file is gone. FakeReplays stands in for the kinds that have replays of their own.
 * RefusingLaunch makes a plain browser replay fail with a known error instead of starting a
 * browser.
 */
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

// Each override notes its kind in `called`, along with the path, the last word or the upload
// metadata it was given, keeps the target, and returns exit code 0.
struct FakeReplays final : ConfirmedReplays {
  std::string called;
  PendingConfirmationTarget target;

  Result<int> replay_confirmed_download(const PendingConfirmation&,
                                        const PendingConfirmationTarget& t, const DomainPolicy&,
                                        const ActionPolicy&, bool) override {
    called = "download";
    target = t;
    return 0;
  }
  Result<int> replay_confirmed_state_save(const PendingConfirmationTarget& t, bool,
                                          const DomainPolicy&, const ActionPolicy&,
                                          std::string_view path) override {
    called = "state save " + std::string(path);
    target = t;
    return 0;
  }
  Result<int> replay_confirmed_state_load(const PendingConfirmationTarget& t, bool,
                                          const DomainPolicy&, const ActionPolicy&,
                                          std::string_view path) override {
    called = "state load " + std::string(path);
    target = t;
    return 0;
  }
  Result<int> replay_confirmed_launch(std::span<const std::string> words, const DomainPolicy&,
                                      const ActionPolicy&) override {
    called = "launch " + words.back();
    return 0;
  }
  Result<int> replay_confirmed_upload(const PendingConfirmation& record,
                                      const PendingConfirmationTarget& t, const DomainPolicy&,
                                      const ActionPolicy&, bool) override {
    // Every routing case sets metadata first, so this dumps as {"uploadFiles":["a.txt"]}.
    called = "upload " + record.metadata->dump();
    target = t;
    return 0;
  }
};

class ConfirmHandler : public vesk::testing::TempHome {
 protected:
  // Replaces `pending` with a fresh record of these words and returns it, so a case can set its
  // target before saving.
  PendingConfirmation& record(Words words) {
    pending = vesk::testing::live_record(std::move(words));
    return pending;
  }
  void save() { ASSERT_TRUE(save_pending_confirmation(pending)); }
  // The record's file lives at <data>/confirmations/<id>.json, and a confirm that consumed the
  // record leaves none.
  bool file_left() const {
    return std::filesystem::exists(data() / "confirmations" / (pending.id + ".json"));
  }
  Result<int> confirm(bool json = false) {
    return run_confirm(CliCommand::Confirm{pending.id, json}, services);
  }

  PendingConfirmation pending;
  testing::RefusingLaunch provisioning;
  FakeReplays replays;
  // Declared last, so the provisioning and replays it refers to are built before it.
  const Services services{provisioning, replays};
};

TEST_F(ConfirmHandler, OtherCommandKindsGoToTheirOwnReplays) {
  const struct {
    Words words;
    std::string called;
  } cases[] = {
      {{"download", "#link", "out.zip"}, "download"},
      {{"wait", "5", "--download", "a.zip"}, "download"},
      {{"state", "save", "s.json"}, "state save s.json"},
      {{"state", "load", "s.json", "extra"}, "state load s.json"},
      {{"launch", "--url", "https://example.com"}, "launch https://example.com"},
      {{"upload", "#file", "a.txt"}, "upload {\"uploadFiles\":[\"a.txt\"]}"},
  };
  // Extra words go unused: {"state", "load", "s.json", "extra"} replays with path s.json. `wait`
  // reaches the download replay only through its --download flag.
  for (const auto& c : cases) {
    record(c.words).target = PendingConfirmationTarget::session_name("work");
    pending.metadata = nlohmann::json{{"uploadFiles", {"a.txt"}}};
    save();
    // The fixture lives across the loop, so the previous case's kind is cleared first.
    replays.called.clear();
    auto outcome = confirm();
    ASSERT_TRUE(outcome) << c.called << ": " << outcome.error().to_string();
    EXPECT_EQ(*outcome, 0);
    EXPECT_EQ(replays.called, c.called);
    EXPECT_FALSE(file_left());
    // The launch replay takes only the words, so the fake never records a target for it.
    if (c.words[0] != "launch") {
      EXPECT_EQ(replays.target, pending.target);
    }
  }
}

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
    EXPECT_TRUE(replays.called.empty());
  }
}

// The missing path is found only after the record is taken, so its file is gone even though the
// confirm fails.
TEST_F(ConfirmHandler, StateRecordWithoutPathFailsAfterConsuming) {
  record({"state", "save"});
  save();
  auto outcome = confirm();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "invalid_args: pending confirmation record is missing state path");
  EXPECT_FALSE(file_left());
  EXPECT_TRUE(replays.called.empty());
}

// The record is never saved, so taking it fails. That is reported as printed JSON with exit code
// 2, not returned as an error.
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
