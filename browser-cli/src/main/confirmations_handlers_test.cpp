#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "cli/browser_checks.h"
#include "cli/compatibility_document.h"
#include "command_words/command_words.h"
#include "confirmations/confirmations_command.h"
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
  // With no live session, the plain replay of `wait` (without "--download") launches "Default".
  record({"wait", "100"});
  save();
  auto outcome = confirm();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(), testing::refused_launch_error().to_string());
}

// A record edited since it was held is refused as its line would be if typed, before anything
// is launched or sent.
TEST_F(ConfirmHandler, AnEditedRecordPassesTheChecksOfATypedLine) {
  const struct {
    Words words;
    std::string said;  // on standard error, or on standard output for an unavailable word
    int code;
  } cases[] = {
      {{"Eval", "1"},
       "unsupported_command: Unsupported command: Eval. Try `vesk-browser help` for supported "
       "commands.",
       1},
      {{"state", "list"},
       "unsupported_command: Unsupported command: state. Did you mean `status` or `state`? Try "
       "`vesk-browser help status`.",
       1},
      {{"batch", "get title", "tap #buy"},
       "NotAvailableError: This documented corvane command is parsed by vesk-browser but is not "
       "implemented on the Firefox WebExtension backend yet: tap",
       78},
  };
  for (const auto& c : cases) {
    record(c.words);
    save();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto outcome = confirm();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(*outcome, c.code);
    EXPECT_EQ(c.code == 78 ? out : err, c.said + "\n") << c.words[0];
    EXPECT_FALSE(file_left());
  }
}

// One table of command words, three readers: the top level's refusal, a batch's sub-commands and
// the replay of a record agree on which first words reach the browser.
TEST_F(ConfirmHandler, TheTopLevelTheBatchAndTheReplayReadOneTable) {
  const auto refused = [](const Words& words) -> std::optional<int> {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto code = cli::refuse_unavailable_or_unknown(words, OutputMode{});
    (void)::testing::internal::GetCapturedStdout();
    (void)::testing::internal::GetCapturedStderr();
    return code.value();
  };
  std::set<std::string> unavailable;
  for (const CommandWord& row : command_word_table()) {
    const std::string word(row.word);
    if (row.unavailable) unavailable.insert(word);

    const std::optional<int> top = refused({word});
    EXPECT_EQ(!top, row.browser) << word;
    EXPECT_EQ(top == 78, row.unavailable) << word;

    const Words batch = {"batch", word};
    const std::optional<int> in_batch = refused(batch);
    EXPECT_EQ(!in_batch && command_lines(batch).has_value(), row.batch) << word;
    EXPECT_EQ(in_batch == 78, row.unavailable) << word;

    // The replay of a plain browser command goes on to the browser (here: its refused launch, or
    // no session to send to) only with a word the top level sends.
    record({word});
    if (replay_kind(pending) != ReplayKind::BrowserCommand) continue;
    save();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto replayed = confirm();
    (void)::testing::internal::GetCapturedStdout();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(!replayed, row.browser) << word;
    if (replayed) {
      EXPECT_EQ(*replayed == 78, row.unavailable) << word;
    }
  }
  // The top level's unavailable words are those of its compatibility document.
  auto document = nlohmann::json::parse(cli::compatibility_document());
  EXPECT_EQ(document["unsupportedRoots"].get<std::set<std::string>>(), unavailable);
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
