/*
 * Tests the confirm and deny paths on records saved in a temporary home. record() builds a live
 * record from words, save() writes it, prepare() takes it and prepares it, and the replay runs
 * against FakeProvisioning, whose launches always fail, so no browser is needed. The cases cover
 * replay kinds, judging the words again under the recorded policies, when a replay may launch, an
 * altered password, deny, bad ids and expired records.
 */
#include "confirmations/confirmations_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "confirmations/secret_words.h"
#include "session/data_dir.h"
#include "session_call/provisioning.h"
#include "support/live_record.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Finds no session for any profile, offers `start_url` as the auto-launch URL, and records every
// launch request before failing it with "fake launch failed". A test can then see whether a launch
// was tried and with which URL.
struct FakeProvisioning final : ProvisioningServices {
  std::optional<std::string> start_url;
  std::vector<LaunchRequest> launches;

  Result<std::optional<SessionInfo>> find_profile_session(std::string_view) override {
    return std::optional<SessionInfo>();
  }
  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return start_url;
  }
  Result<LaunchOutcome> launch_profile(const LaunchRequest& request) override {
    launches.push_back(request);
    return fail("fake launch failed");
  }
  Result<void> annotate_session_profiles(std::vector<SessionInfo>&) override { return {}; }
};

class ConfirmDeny : public testing::TempHome {
 protected:
  // Each call replaces `pending`, so a test can reuse the fixture for several records in turn.
  PendingConfirmation& record(Words words) {
    pending = testing::live_record(std::move(words));
    return pending;
  }
  void save() { ASSERT_TRUE(save_pending_confirmation(pending)); }
  bool file_left() const { return fs::exists(data() / "confirmations" / (pending.id + ".json")); }
  // Takes the saved record and prepares it for its replay.
  Result<ConfirmedCommand> prepare() {
    // Taking must succeed and must delete the record's file before the record is prepared.
    auto taken = take_pending_confirmation(pending.id, false);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(file_left());
    if (!taken) return fail("not taken");
    return prepare_confirmed_command(std::move(*taken));
  }
  Error prepare_fails() {
    auto prepared = prepare();
    EXPECT_FALSE(prepared);
    return prepared ? Error() : prepared.error();
  }
  Error replay_fails() {
    auto prepared = prepare();
    if (!prepared) return prepared.error();
    auto outcome = replay_confirmed_browser_command(provisioning, *prepared, false);
    EXPECT_FALSE(outcome);
    return outcome ? Error() : outcome.error();
  }

  PendingConfirmation pending;
  FakeProvisioning provisioning;
};

// The edge cases: a joined --download word is plain, a state save without a path is still
// StateSave, a capitalized root is plain, and no words at all is plain.
TEST(ReplayKind, TheRecordedWordsNameTheReplay) {
  const struct {
    Words words;
    ReplayKind kind;
  } cases[] = {
      {{"download", "#link", "out.zip"}, ReplayKind::Download},
      {{"wait", "5", "--download", "a.zip"}, ReplayKind::Download},
      {{"wait", "100"}, ReplayKind::BrowserCommand},
      {{"wait", "--download=a.zip"}, ReplayKind::BrowserCommand},
      {{"state", "save", "s.json"}, ReplayKind::StateSave},
      {{"state", "save"}, ReplayKind::StateSave},  // fails for its missing path, not replayed plain
      {{"state", "load", "s.json", "extra"}, ReplayKind::StateLoad},
      {{"state", "list"}, ReplayKind::BrowserCommand},
      {{"state"}, ReplayKind::BrowserCommand},
      {{"launch", "--url", "https://example.com"}, ReplayKind::Launch},
      {{"upload", "#file", "a.txt"}, ReplayKind::Upload},
      {{"Upload", "#file", "a.txt"}, ReplayKind::BrowserCommand},
      {{"click", "#a"}, ReplayKind::BrowserCommand},
      {{}, ReplayKind::BrowserCommand},
  };
  for (const auto& c : cases) {
    PendingConfirmation record;
    record.args = c.words;
    EXPECT_EQ(replay_kind(record), c.kind) << ::testing::PrintToString(c.words);
  }
}

// Each line passes the gate, is held, and is then rejected at prepare time by the policies saved
// with it, never by the current ones.
TEST_F(ConfirmDeny, RecordedWordsAreJudgedAgainUnderTheRecordedPolicies) {
  const auto denied = [](const std::string& category) {
    return "ActionPolicyError: action category `" + category +
           "` is denied by the active action policy";
  };
  const std::string outside =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (example.com)";
  const struct {
    Words words;
    std::vector<std::string> deny;  // the recorded action policy's deny list, when not empty
    bool allowlist;                 // the recorded allowlist holds example.com alone
    std::string error;
  } cases[] = {
      {{"batch", "get title", "click #a"}, {"click"}, false, denied("click")},
      {{"open", "--init-script", "x.js", "https://example.com/"}, {"eval"}, false, denied("eval")},
      {{"open", "https://evil.test/"}, {}, true, outside},
      {{"batch", "open https://example.com/", "tab new https://evil.test/"}, {}, true, outside},
      {{"auth", "save", "x", "--url", "https://evil.test/"}, {}, true, outside},
      {{"batch", R"(state import '{"schemaVersion":1,"tool":"vesk-browser",)"
                 R"("kind":"active-origin-state","createdAt":1,)"
                 R"("source":{"url":"https://evil.test/","origin":"https://evil.test"}}')"},
       {},
       true,
       outside},
  };
  for (const auto& c : cases) {
    record(c.words);
    if (!c.deny.empty()) {
      pending.action_policy = ActionPolicyRequestContext{true, "allow", {}, c.deny};
    }
    // The allowlist also covers `auth save --url` and the source URL of an inline state import
    // inside a batch.
    if (c.allowlist) pending.domain_policy = DomainPolicyRequestContext{true, {"example.com"}};
    save();
    EXPECT_EQ(prepare_fails().to_string(), c.error) << ::testing::PrintToString(c.words);
  }
  // Every failure happens in prepare, before any replay, so nothing is launched.
  EXPECT_TRUE(provisioning.launches.empty());
}

TEST_F(ConfirmDeny, PlainReplayLaunchesOnlyForTheDefaultTarget) {
  // A session id that is not live: no launch.
  record({"click", "#a"}).target = PendingConfirmationTarget::session_id("gone");
  save();
  (void)replay_fails();
  EXPECT_TRUE(provisioning.launches.empty());

  // Default target, nothing live: the profile "Default" is launched with the start URL.
  provisioning.start_url = "https://example.com/start";
  // The default target with nothing live launches the profile "Default" at the fake's start URL,
  // and that launch fails.
  record({"wait", "100"});
  save();
  EXPECT_EQ(replay_fails().to_string(), "fake launch failed");
  ASSERT_EQ(provisioning.launches.size(), 1u);
  EXPECT_EQ(provisioning.launches[0],
            (LaunchRequest{"Default", "https://example.com/start", std::nullopt}));

  // ... but not to a start URL outside the recorded allowlist.
  provisioning.start_url = "https://evil.test/";
  record({"snapshot"});
  pending.domain_policy = DomainPolicyRequestContext{true, {"example.com"}};
  save();
  EXPECT_TRUE(replay_fails().to_string().starts_with("DomainPolicyError:"));
  EXPECT_EQ(provisioning.launches.size(), 1u);

  // A start URL without a scheme starts at the https URL the recorded allowlist judged.
  provisioning.start_url = "example.com/start";
  // The scheme-less start URL is launched as the https URL that the allowlist judged.
  record({"open", "example.com/start"});
  pending.domain_policy = DomainPolicyRequestContext{true, {"example.com"}};
  save();
  EXPECT_EQ(replay_fails().to_string(), "fake launch failed");
  ASSERT_EQ(provisioning.launches.size(), 2u);
  EXPECT_EQ(provisioning.launches[1].url, "https://example.com/start");
}

TEST_F(ConfirmDeny, ATamperedPasswordFailsTheReplay) {
  auto sealed = protect_secret_words(Words{"auth", "save", "a", "--password", "hunter2"});
  ASSERT_TRUE(sealed);
  (*sealed)[4].insert(kProtectedWordPrefix.size(), "AAAA");
  record(*sealed).category = "state";
  save();
  EXPECT_EQ(prepare_fails().outermost(),
            "protected password in the pending confirmation record cannot be restored");
  EXPECT_TRUE(provisioning.launches.empty());
}

TEST_F(ConfirmDeny, DenyDiscardsTheRecordOnce) {
  record({"click", "#a"});
  EXPECT_EQ(deny_result(pending), nlohmann::json::parse(R"({
    "category": "click", "confirmationId": "c_0a1b2c3d", "denied": true,
    "text": "Denied confirmation c_0a1b2c3d for action category `click`"})"));
  save();
  // The id is given in upper case, yet it matches the lower-case record, and the first deny
  // deletes the file.
  ASSERT_TRUE(run_deny_command("c_0A1B2C3D", false));
  EXPECT_FALSE(file_left());
  auto again = run_deny_command(pending.id, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().outermost(),
            "confirmation_not_found: no pending confirmation `c_0a1b2c3d`");
}

TEST_F(ConfirmDeny, BadIdsAndExpiredRecords) {
  // The prune runs first, so an expired record reads as not found.
  record({"click", "#a"});
  // The record expired one millisecond ago, so the prune that runs before the consume removes it.
  pending.expires_at = now_ms() - 1;
  save();
  // The error that confirm's take and deny end with; in text mode it comes back unprinted.
  using Run = std::function<Result<int>(std::string_view)>;
  const Run runs[] = {
      [](std::string_view id) -> Result<int> {
        auto taken = take_pending_confirmation(id, false);
        return taken ? Result<int>(0) : taken.error();
      },
      [](std::string_view id) { return run_deny_command(id, false); },
  };
  for (const Run& run : runs) {
    // A malformed id is invalid_args. The file is gone anyway, because the prune ran before the id
    // was rejected.
    auto invalid = run("c_xyz");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().to_string(), "invalid_args: invalid confirmation id `c_xyz`");
    EXPECT_FALSE(file_left());
    auto expired = run(pending.id);
    ASSERT_FALSE(expired);
    // The expired record is reported as not found, the same as an id that never existed.
    EXPECT_EQ(expired.error().outermost(),
              "confirmation_not_found: no pending confirmation `c_0a1b2c3d`");
  }
}

}  // namespace
}  // namespace vesk
