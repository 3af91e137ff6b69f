/*
 * Tests confirm and deny against a temporary home directory, with the replay and provisioning
 * services replaced by fakes. FakeReplays notes which replay ran and which target it got;
 * FakeProvisioning stores each launch request and always fails it. Each test builds a record with
 * record(), saves it, runs a command and checks that the record file is gone. SetUp installs both
 * fakes after the temporary home exists, and TearDown removes them before that home is torn down.
 */
#include "confirmations/confirm_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "confirmations/secret_words.h"
#include "session/data_dir.h"
#include "session_call/provisioning.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Each override writes a short label into `called`, such as "state save s.json", and copies the
// target it was given. The test compares both afterwards.
struct FakeReplays final : ConfirmedReplays {
  std::string called;
  PendingConfirmationTarget target;

  Result<void> replay_confirmed_download(const PendingConfirmation&,
                                         const PendingConfirmationTarget& t, const DomainPolicy&,
                                         const ActionPolicy&, bool) override {
    called = "download";
    target = t;
    return {};
  }
  Result<void> replay_confirmed_state_save(const PendingConfirmationTarget& t, bool,
                                           const DomainPolicy&, const ActionPolicy&,
                                           std::string_view path) override {
    called = "state save " + std::string(path);
    target = t;
    return {};
  }
  Result<void> replay_confirmed_state_load(const PendingConfirmationTarget& t, bool,
                                           const DomainPolicy&, const ActionPolicy&,
                                           std::string_view path) override {
    called = "state load " + std::string(path);
    target = t;
    return {};
  }
  Result<void> replay_confirmed_launch(std::span<const std::string> words, const DomainPolicy&,
                                       const ActionPolicy&) override {
    // Launch receives no target, so only its last word is noted. In the test that word is the URL.
    called = "launch " + words.back();
    return {};
  }
  Result<void> replay_confirmed_upload(const PendingConfirmation& record,
                                       const PendingConfirmationTarget& t, const DomainPolicy&,
                                       const ActionPolicy&, bool) override {
    // The upload label includes the dumped metadata, to show that the record itself reaches the
    // replay. The metadata is set on every case.
    called = "upload " + record.metadata->dump();
    target = t;
    return {};
  }
};

// auto_launch_url returns whatever start_url the test has set. launch_profile stores the request
// and then fails, so a default-target replay that gets as far as launching ends with "fake launch
// failed" and makes no second call.
struct FakeProvisioning final : ProvisioningServices {
  std::optional<std::string> start_url;
  std::vector<LaunchRequest> launches;

  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return start_url;
  }
  Result<SessionInfo> launch_profile(const LaunchRequest& request) override {
    launches.push_back(request);
    return fail("fake launch failed");
  }
};

class ConfirmDeny : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    set_confirmed_replays(&replays);
    set_provisioning_services(&provisioning);
  }
  // The services are restored before TempHome tears down, so later tests see the base objects.
  void TearDown() override {
    set_confirmed_replays(nullptr);
    set_provisioning_services(nullptr);
    TempHome::TearDown();
  }

  // Starts a fresh record that expires 60000 ms from now, with category click and the first word
  // as its root. It returns a reference so that callers can chain target or category.
  PendingConfirmation& record(Words words, std::string id = "c_0a1b2c3d") {
    pending = PendingConfirmation{};
    pending.id = std::move(id);
    pending.created_at = now_ms();
    pending.expires_at = pending.created_at + 60000;
    pending.category = "click";
    pending.command_root = words.front();
    pending.args = std::move(words);
    return pending;
  }
  void save() { ASSERT_TRUE(save_pending_confirmation(pending)); }
  // Records are stored as data()/confirmations/<id>.json.
  bool file_left() const { return fs::exists(data() / "confirmations" / (pending.id + ".json")); }
  // Checks that confirm failed and that the record file is gone either way. If confirm
  // unexpectedly succeeded, it returns an empty Error.
  Error confirm_fails() {
    auto outcome = run_confirm_command(pending.id, false);
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(file_left());
    return outcome ? Error() : outcome.error();
  }

  PendingConfirmation pending;
  FakeReplays replays;
  FakeProvisioning provisioning;
};

// The `state load` case carries an extra word, to show that words after the path are ignored.
// Every case records the session name "work", and that target must arrive unchanged at every
// replay except launch, which takes none.
TEST_F(ConfirmDeny, OtherCommandKindsGoToTheirOwnReplays) {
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
  for (const auto& c : cases) {
    record(c.words).target = PendingConfirmationTarget::session_name("work");
    pending.metadata = nlohmann::json{{"uploadFiles", {"a.txt"}}};
    save();
    replays.called.clear();
    auto outcome = run_confirm_command(pending.id, false);
    ASSERT_TRUE(outcome) << c.called << ": " << outcome.error().to_string();
    EXPECT_EQ(replays.called, c.called);
    EXPECT_FALSE(file_left());
    if (c.words[0] != "launch") {
      EXPECT_EQ(replays.target, pending.target);
    }
  }
  // No case may reach provisioning, since none of these kinds goes through plain_replay.
  EXPECT_TRUE(provisioning.launches.empty());
}

TEST_F(ConfirmDeny, StateRecordWithoutPathFailsAfterConsuming) {
  // The record has no third word, so confirm fails after the record is consumed and no replay
  // runs.
  record({"state", "save"});
  save();
  EXPECT_EQ(confirm_fails().to_string(),
            "invalid_args: pending confirmation record is missing state path");
  EXPECT_TRUE(replays.called.empty());
}

// The policies are stored with the record, so confirm judges the words under them rather than
// under whatever is active when confirm runs.
TEST_F(ConfirmDeny, RecordedWordsAreJudgedAgainUnderTheRecordedPolicies) {
  record({"batch", "get title", "click #a"});
  pending.action_policy = ActionPolicyRequestContext{true, "allow", {}, {"click"}};
  save();
  EXPECT_EQ(confirm_fails().to_string(),
            "ActionPolicyError: action category `click` is denied by the active action policy");

  // This record replaces the first one. confirm_fails had already checked that the earlier
  // record's file was removed.
  record({"open", "https://evil.test/"});
  pending.domain_policy = DomainPolicyRequestContext{true, {"example.com"}};
  save();
  EXPECT_TRUE(confirm_fails().to_string().starts_with("DomainPolicyError: host `evil.test`"));
  EXPECT_TRUE(provisioning.launches.empty());
}

// A named session id that is not live must never lead to a launch. Only the Default target falls
// back to launching.
TEST_F(ConfirmDeny, PlainReplayLaunchesOnlyForTheDefaultTarget) {
  // A session id that is not live: no launch.
  record({"click", "#a"}).target = PendingConfirmationTarget::session_id("gone");
  save();
  (void)confirm_fails();
  EXPECT_TRUE(provisioning.launches.empty());

  // Default target, nothing live: the profile "Default" is launched with the start URL.
  provisioning.start_url = "https://example.com/start";
  // The default target with nothing live: the fake launch is attempted once with the start URL,
  // and its error becomes the command's error.
  record({"wait", "100"});
  save();
  EXPECT_EQ(confirm_fails().to_string(), "fake launch failed");
  ASSERT_EQ(provisioning.launches.size(), 1u);
  EXPECT_EQ(provisioning.launches[0],
            (LaunchRequest{"Default", "https://example.com/start", std::nullopt}));
  EXPECT_TRUE(replays.called.empty());

  // ... but not to a start URL outside the recorded allowlist.
  provisioning.start_url = "https://evil.test/";
  // The start URL is checked before launching, so the count stays at 1 and the error comes from
  // the domain policy.
  record({"snapshot"});
  pending.domain_policy = DomainPolicyRequestContext{true, {"example.com"}};
  save();
  EXPECT_TRUE(confirm_fails().to_string().starts_with("DomainPolicyError:"));
  EXPECT_EQ(provisioning.launches.size(), 1u);
}

TEST_F(ConfirmDeny, ATamperedPasswordFailsTheReplay) {
  auto sealed = protect_secret_words(Words{"auth", "save", "a", "--password", "hunter2"});
  ASSERT_TRUE(sealed);
  (*sealed)[4].insert(kProtectedWordPrefix.size(), "AAAA");
  record(*sealed).category = "state";
  save();
  // outermost() is compared, because the restore error may carry inner causes.
  EXPECT_EQ(confirm_fails().outermost(),
            "protected password in the pending confirmation record cannot be restored");
  EXPECT_TRUE(provisioning.launches.empty());
}

TEST_F(ConfirmDeny, DenyDiscardsTheRecordOnce) {
  record({"click", "#a"});
  EXPECT_EQ(deny_result(pending), nlohmann::json::parse(R"({
    "category": "click", "confirmationId": "c_0a1b2c3d", "denied": true,
    "text": "Denied confirmation c_0a1b2c3d for action category `click`"})"));
  save();
  // The id is given in upper case and still matches the stored lower-case record.
  ASSERT_TRUE(run_deny_command("c_0A1B2C3D", false));
  EXPECT_FALSE(file_left());
  // The first deny consumed the record, so the second finds nothing.
  auto again = run_deny_command(pending.id, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().outermost(),
            "confirmation_not_found: no pending confirmation `c_0a1b2c3d`");
}

TEST_F(ConfirmDeny, BadIdsAndExpiredRecords) {
  // The prune runs first, so an expired record reads as not found.
  record({"click", "#a"});
  // The record expired 1 ms ago.
  pending.expires_at = now_ms() - 1;
  save();
  for (auto run : {&run_confirm_command, &run_deny_command}) {
    // Even a malformed id runs the prune first, which is why the expired file is already gone
    // after this call.
    auto invalid = run("c_xyz", false);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().to_string(), "invalid_args: invalid confirmation id `c_xyz`");
    EXPECT_FALSE(file_left());
    auto expired = run(pending.id, false);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().outermost(),
              "confirmation_not_found: no pending confirmation `c_0a1b2c3d`");
  }
}

}  // namespace
}  // namespace vesk
