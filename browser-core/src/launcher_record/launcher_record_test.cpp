/*
 * Tests of the launcher record. They cover its file round trip and exact text, and the read and
 * write failures with the messages they give. They cover the reader's accepted and refused inputs,
 * and matching and adopting sessions. They cover finding live sessions from session files under a
 * temporary home, and telling the recorded launcher from another process under its pid. The last
 * tests start a real sleeping child process and end it.
 */
#include "launcher_record/launcher_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "support/child_program.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Every field is set, with the largest u32 pid and u64 start time, a quote in the URL and
// backslashes in the paths, so the round trip covers escaping and range limits. `closing` stays
// false.
LauncherMetadata full_record() {
  LauncherMetadata r;
  r.profileName = "Work";
  r.profilePath = R"(C:\Users\u\AppData\Local\vesk-browser\firefox-profiles\Work)";
  r.firefoxPath = R"(C:\Program Files\Mozilla Firefox\firefox.exe)";
  r.extensionSource = R"(C:\ext)";
  r.launcherPid = 4294967295u;
  r.startedAt = 18446744073709551615ull;
  r.lastLaunchUrl = "https://example.com/?q=\"x\"";
  r.sessionId = "s-1";
  r.profileId = "p-1";
  r.launcherStart = "boot/123";
  r.launchId = "0b7e5b1c-3f0e-4c55-9d2a-6a1f3c2e9b8d";
  return r;
}

// Each test gets a temporary home; the record lives under its `data()` at
// profiles/Work/launcher.json.
class LauncherRecordFile : public testing::TempHome {
 protected:
  fs::path record_path() const { return data() / "profiles" / "Work" / "launcher.json"; }
  // Writes raw text as the record file, creating its folder, for inputs the writer would never
  // produce.
  void put(const std::string& text) {
    ASSERT_TRUE(platform::create_dirs(record_path().parent_path()));
    ASSERT_TRUE(platform::write_file(record_path(), text));
  }
  // The path as the error messages spell it.
  std::string shown() const { return platform::path_to_utf8(record_path()); }
};

TEST_F(LauncherRecordFile, WrittenRecordReadsBackWithTheSameValues) {
  LauncherMetadata record = full_record();
  record.closing = true;
  ASSERT_TRUE(write_launcher_metadata(record_path(), record));
  // Exactly one entry in the folder: the temporary file the write uses is gone after the rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(record_path().parent_path()), {}), 1);
  auto read = read_launcher_metadata(record_path());
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, record);

  // With every optional cleared and `closing` false, the expected text below shows each absent
  // value written as null.
  LauncherMetadata fresh = record;
  fresh.lastLaunchUrl.reset();
  fresh.sessionId.reset();
  fresh.profileId.reset();
  fresh.launcherStart.reset();
  fresh.launchId.reset();
  fresh.closing = false;
  fresh.launcherPid = 42;
  fresh.startedAt = 1700000000000;
  ASSERT_TRUE(write_launcher_metadata(record_path(), fresh));
  // Backslashes are doubled once by JSON escaping and again by the C++ literal. The text ends at
  // the closing brace, with no newline.
  EXPECT_EQ(platform::read_file(record_path()).value(),
            "{\n"
            "  \"profileName\": \"Work\",\n"
            "  \"profilePath\": \"C:\\\\Users\\\\u\\\\AppData\\\\Local\\\\vesk-browser\\\\firefox-profiles\\\\Work\",\n"
            "  \"firefoxPath\": \"C:\\\\Program Files\\\\Mozilla Firefox\\\\firefox.exe\",\n"
            "  \"extensionSource\": \"C:\\\\ext\",\n"
            "  \"launcherPid\": 42,\n"
            "  \"startedAt\": 1700000000000,\n"
            "  \"lastLaunchUrl\": null,\n"
            "  \"sessionId\": null,\n"
            "  \"profileId\": null,\n"
            "  \"launcherStart\": null,\n"
            "  \"launchId\": null,\n"
            "  \"closing\": false\n"
            "}");
  EXPECT_EQ(read_launcher_metadata(record_path()).value(), fresh);
}

TEST_F(LauncherRecordFile, MissingFileIsNoRecordAndOtherFailuresAreErrors) {
  // No file yet: no record and no error.
  EXPECT_EQ(read_launcher_metadata(record_path()).value(), std::nullopt);

  // A lone high byte is not valid UTF-8, and the error puts the read's context over its message.
  put("{\"profileName\": \"caf\xE9\"}");
  auto not_utf8 = read_launcher_metadata(record_path());
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().to_string(),
            "failed to read " + shown() + ": stream did not contain valid UTF-8");

  // The text is cut off mid-string. Only the outer context is checked, not the parser's wording
  // beneath it.
  put("{\"profileName\": \"W");
  auto truncated = read_launcher_metadata(record_path());
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().chain().front(), "failed to parse " + shown());

  ASSERT_TRUE(platform::remove_file(record_path()));
  // A folder exists at the path, so its metadata reads and the failure comes from reading it as a
  // file.
  ASSERT_TRUE(platform::create_dirs(record_path()));  // a folder in the file's place
  auto folder = read_launcher_metadata(record_path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().chain().front(), "failed to read " + shown());
}

TEST_F(LauncherRecordFile, WriteFailuresNameTheirStep) {
  EXPECT_EQ(write_launcher_metadata("launcher.json", full_record()).error().to_string(),
            "launcher metadata path has no parent");

  // The temporary file has a name of its own (fileio's tests show its failure); a failed
  // publication takes it away again.
  ASSERT_TRUE(platform::create_dirs(record_path()));
  // The folder made at the record's path blocks the rename. The count of one shows the temporary
  // file was removed again, leaving only that folder.
  auto publish_blocked = write_launcher_metadata(record_path(), full_record());
  ASSERT_FALSE(publish_blocked);
  EXPECT_EQ(publish_blocked.error().chain().front(), "failed to publish " + shown());
  EXPECT_EQ(std::distance(fs::directory_iterator(record_path().parent_path()), {}), 1);

  // With a file where the parent folder should go, creating the folder fails and so does the
  // write.
  std::ofstream(data() / "file") << "x";  // a file where the parent folder should be
  EXPECT_FALSE(write_launcher_metadata(data() / "file" / "launcher.json", full_record()));
}

TEST(LauncherRecordText, ReaderRules) {
  const std::string paths =
      R"("profileName": "Work", "profilePath": "p", "firefoxPath": "f", "extensionSource": "e")";
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Accepted: an unknown key with a nested value, a null optional, and the nine-element array
  // form. Refused: arrays of 8 or 10 elements, a repeated or missing key, a pid beyond u32 or
  // negative, and a start time beyond u64 (read as a float). Also refused: a float or string where
  // an integer goes, a wrong field type, and a top-level string, number or null. Each message ends
  // with a line and column.
  const Case cases[] = {
      {"{" + paths + R"(, "launcherPid": 7, "startedAt": 9, "note": [1, {"x": 2}]})", ""},
      {"{" + paths + R"(, "launcherPid": 7, "startedAt": 9, "sessionId": null})", ""},
      {R"(["Work", "p", "f", "e", 7, 9, null, "s", null])", ""},
      {R"(["Work", "p", "f", "e", 7, 9, null, "s"])",
       "invalid length 8, expected struct LauncherMetadata with 9 elements at line 1 column 40"},
      {R"(["Work", "p", "f", "e", 7, 9, null, null, null, null])",
       "invalid length 10, expected struct LauncherMetadata with 9 elements at line 1 column 53"},
      {"{" + paths + R"(, "profileName": "x", "launcherPid": 7, "startedAt": 9})",
       "duplicate field `profileName` at line 1 column 101"},
      {"{" + paths + R"(, "launcherPid": 7})", "missing field `startedAt` at line 1 column 105"},
      {"{" + paths + R"(, "launcherPid": 4294967296, "startedAt": 9})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 113"},
      {"{" + paths + R"(, "launcherPid": -1, "startedAt": 9})",
       "invalid value: integer `-1`, expected u32 at line 1 column 105"},
      {"{" + paths + R"(, "launcherPid": 7, "startedAt": 18446744073709551616})",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 139"},
      {"{" + paths + R"(, "launcherPid": 7.0, "startedAt": 9})",
       "invalid type: floating point `7.0`, expected u32 at line 1 column 106"},
      {"{" + paths + R"(, "launcherPid": "7", "startedAt": 9})",
       "invalid type: string \"7\", expected u32 at line 1 column 106"},
      {R"({"profileName": 1})", "invalid type: integer `1`, expected a string at line 1 column 17"},
      {R"("Work")", "invalid type: string \"Work\", expected struct LauncherMetadata at line 1 column 6"},
      {"12", "invalid type: integer `12`, expected struct LauncherMetadata at line 1 column 2"},
      {"null", "invalid type: null, expected struct LauncherMetadata at line 1 column 4"},
  };
  for (const Case& c : cases) {
    auto record = parse_launcher_metadata(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(record) << c.text << ": " << record.error().to_string();
    } else {
      ASSERT_FALSE(record) << c.text;
      EXPECT_EQ(record.error().to_string(), c.error) << c.text;
    }
  }
  // Optional keys left out read as none, and a missing "closing" reads as false.
  auto absent = parse_launcher_metadata("{" + paths + R"(, "launcherPid": 7, "startedAt": 9})");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->lastLaunchUrl, std::nullopt);
  EXPECT_EQ(absent->sessionId, std::nullopt);
  EXPECT_EQ(absent->profileId, std::nullopt);
  EXPECT_EQ(absent->launcherStart, std::nullopt);
  EXPECT_EQ(absent->launchId, std::nullopt);

  EXPECT_FALSE(absent->closing);

  // The launcher's start and the launch id are read from the object form when they are texts,
  // the close's mark when it is a boolean; the array form keeps its nine fields.
  const struct {
    std::string member;
    std::optional<std::string> start, launch;
    bool closing = false;
  } starts[] = {{R"("launcherStart": "b/42")", "b/42", std::nullopt},
                {R"("launcherStart": null, "launchId": null)", std::nullopt, std::nullopt},
                {R"("launcherStart": 42, "launchId": 42)", std::nullopt, std::nullopt},
                {R"("launchId": "l-1", "launcherStart": "b/1")", "b/1", "l-1"},
                {R"("closing": true)", std::nullopt, std::nullopt, true},
                {R"("closing": false, "launchId": "l-2")", std::nullopt, "l-2"},
                {R"("closing": "true")", std::nullopt, std::nullopt},
                {R"("closing": 1)", std::nullopt, std::nullopt},
                {R"("closing": null)", std::nullopt, std::nullopt}};
  // Each member is added to an otherwise complete object. Members may come in any order, and
  // values of the wrong type read as none or false rather than failing.
  for (const auto& c : starts) {
    auto record =
        parse_launcher_metadata("{" + paths + R"(, "launcherPid": 7, "startedAt": 9, )" + c.member + "}");
    ASSERT_TRUE(record) << c.member;
    EXPECT_EQ(record->launcherStart, c.start) << c.member;
    EXPECT_EQ(record->launchId, c.launch) << c.member;
    EXPECT_EQ(record->closing, c.closing) << c.member;
  }
}

// Each session gives "from-file" as its profile name, so the tests can see the match replace it
// with the record's.
SessionInfo session(const std::string& id, const std::string& profile_id, uint64_t heartbeat,
                    uint64_t focused, std::optional<std::string> launch_id = std::nullopt) {
  SessionInfo s;
  s.sessionId = id;
  s.profileId = profile_id;
  s.launchId = std::move(launch_id);
  s.profileName = "from-file";
  s.lastHeartbeatAt = heartbeat;
  s.lastFocusedAt = focused;
  return s;
}

TEST(LauncherSession, MatchingRules) {
  // With `now` at 1,000,000, "edge" has a heartbeat exactly 15000 ms old and "stale" one 15001 ms
  // old, the two sides of liveness. The rest beat at `now`.
  const uint64_t now = 1'000'000;
  // Listed latest focus first, as list_sessions orders them.
  const std::vector<SessionInfo> sessions = {
      session("late", "p", now, 900),
      session("mine", "p", now, 800),
      session("edge", "q", now - 15000, 700),
      session("stale", "r", now - 15001, 600),
      session("other-r", "r", now, 500),
      session("new", "pending", now, 400),
      session("launched", "pending", now, 300, "L"),
      session("relaunched", "p", now, 200, "M"),
  };
  struct Case {
    std::optional<std::string> session_id;
    std::optional<std::string> profile_id;
    std::optional<std::string> expected;
    std::optional<std::string> launch_id = std::nullopt;
    bool closing = false;
  };
  // In the profile-id cases "late" beats "mine" only because it is listed first. A record that
  // says "pending" names no session by profile.
  const Case cases[] = {
      {"mine", "p", "mine"},          // the recorded session wins over a later focus
      {std::nullopt, "p", "late"},    // by profile: the one focused last
      {"gone", "p", "late"},          // a recorded session that is not listed
      {"edge", std::nullopt, "edge"},  // a heartbeat 15000 ms old is live
      {"stale", std::nullopt, std::nullopt},
      {"stale", "r", "other-r"},      // gone stale: another live session of the profile
      {std::nullopt, "q", "edge"},
      // Adopted before its extension's hello: "pending" is every new session's profile id.
      {"gone", "pending", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      // The launcher's own browser, by the launch id its hosts carry: a launch that timed out
      // before it connected, a host replaced since; before a profile id.
      {std::nullopt, std::nullopt, "launched", "L"},
      {"gone", "p", "relaunched", "M"},
      {"mine", "p", "mine", "M"},
      // With a launch id the profile id names nothing: a copied profile folder gives two
      // browsers one.
      {std::nullopt, "p", std::nullopt, "X"},
      {"gone", "r", std::nullopt, "X"},
      // A browser told to close is going, whatever its hosts still say.
      {"mine", "p", std::nullopt, std::nullopt, true},
      {std::nullopt, std::nullopt, std::nullopt, "L", true},
  };
  // The record is rebuilt from `full_record` each time, so its launch id and closing flag are
  // always overridden by the case.
  for (const Case& c : cases) {
    LauncherMetadata record = full_record();
    record.sessionId = c.session_id;
    record.profileId = c.profile_id;
    record.launchId = c.launch_id;
    record.closing = c.closing;
    auto found = match_launcher_session(record, sessions, now);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.session_id.value_or("-");
    if (!found) continue;
    EXPECT_EQ(found->sessionId, *c.expected);
    EXPECT_EQ(found->profileName, "Work");  // the record's name, not the file's
  }
}

TEST(LauncherSession, ARecordAdoptsItsBrowsersSessionAndItsHello) {
  SessionInfo hello = session("s-1", "p-2", 0, 0);
  SessionInfo pending = session("s-2", "pending", 0, 0);
  const struct {
    std::optional<std::string> session_id, profile_id;
    const SessionInfo& found;
    bool changed;
    std::optional<std::string> profile_after;
  } cases[] = {
      {"s-1", "p-2", hello, false, "p-2"},
      {"s-1", "pending", hello, true, "p-2"},  // the hello came after the record was written
      {"s-1", std::nullopt, hello, true, "p-2"},
      {"s-2", "pending", pending, false, "pending"},
      {"s-1", "p-2", pending, true, "pending"},  // another session, as it is
  };
  // In every case the record ends with the found session's id. A "pending" session that is another
  // session replaces a real profile id with "pending".
  for (const auto& c : cases) {
    LauncherMetadata record = full_record();
    record.sessionId = c.session_id;
    record.profileId = c.profile_id;
    EXPECT_EQ(adopt_session(record, c.found), c.changed) << c.found.sessionId;
    EXPECT_EQ(record.sessionId, c.found.sessionId);
    EXPECT_EQ(record.profileId, c.profile_after);
  }
}

class LauncherLiveSession : public testing::TempHome {};

// With neither session id nor launch id, only the profile id "p-1" can tie the record to a session
// file.
TEST_F(LauncherLiveSession, ReadsTheSessionFiles) {
  LauncherMetadata record = full_record();
  record.sessionId.reset();
  record.launchId.reset();  // an earlier version's record, known by its profile id
  // Without a sessions folder, the listing gives no sessions rather than an error.
  EXPECT_EQ(launcher_live_session(record).value(), std::nullopt);  // no sessions folder

  // A heartbeat at the current time keeps the session live. Its file carries no profile name, yet
  // the match reports the record's.
  SessionInfo s = session("s-live", "p-1", now_ms(), 1);
  s.profileName.reset();
  ASSERT_TRUE(platform::create_dirs(data() / "sessions"));
  ASSERT_TRUE(platform::write_file(data() / "sessions" / "s-live.json", *write_session_info_pretty(s)));
  auto found = launcher_live_session(record);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->sessionId, "s-live");
  EXPECT_EQ((*found)->profileName, "Work");
}

// A real child sleeping for 30 s is named by a record without `launcherStart`, so only `startedAt`
// and the slack decide.
TEST(RecordedLauncher, ARecordedPidCountsOnlyForTheProcessTheRecordDescribes) {
  // Taken before the child starts, so the child's start falls after this time and, as the test
  // expects, within a second of it.
  const uint64_t before = now_ms();
  platform::Process launcher = testing::start_sleeper(30000);
  LauncherMetadata record = full_record();
  record.launcherPid = launcher.pid();
  record.launcherStart.reset();  // written by an earlier version
  // The record's time is taken just after the start; a record from before the process started
  // means the pid was reused since (within seconds, too).
  const struct {
    int64_t record_after_start_ms;
    bool counts;
  } cases[] = {{0, true}, {-2'000, false}, {-60'000, false}};
  // At offset 0 the child's start falls within the 1000 ms slack. At -2000 the latest accepted
  // start is 1000 ms before `before`, which the child cannot meet, and -60000 fails the same way.
  for (const auto& c : cases) {
    record.startedAt = before + static_cast<uint64_t>(c.record_after_start_ms);
    EXPECT_EQ(open_recorded_launcher(record).has_value(), c.counts) << c.record_after_start_ms;
  }
  // Opening and checking the child did not end it: a zero-time wait still finds it running.
  EXPECT_TRUE(launcher.wait(0).value() == std::nullopt);

  record.startedAt = now_ms();
  auto opened = open_recorded_launcher(record);
  ASSERT_TRUE(opened);
  // The child is ended through the opened process. Once it has ended, the same record opens
  // nothing.
  opened->end_tree();
  EXPECT_TRUE(opened->wait_ended(10'000));
  EXPECT_TRUE(launcher.wait(10'000).value().has_value());
  EXPECT_FALSE(open_recorded_launcher(record).has_value());

  record.launcherPid = 0;
  EXPECT_FALSE(open_recorded_launcher(record).has_value());
}

// With a recorded start stamp, only the stamp decides.
TEST(RecordedLauncher, ARecordedStartIsComparedExactlyWhateverTheClockSays) {
  platform::Process launcher = testing::start_sleeper(30000);
  const std::optional<std::string> start = launcher.start_stamp();
  ASSERT_TRUE(start);
  auto opened = platform::open_process(launcher.pid());
  ASSERT_TRUE(opened);
  // The stamp read from the child's handle and from a freshly opened process agree, so a recorded
  // stamp can match later.
  EXPECT_EQ(opened->start_stamp(), start);  // the child and the opened process read alike

  LauncherMetadata record = full_record();
  record.launcherPid = launcher.pid();
  // The wall clock stepped since the record was written: its time says nothing then.
  for (const uint64_t started_at : {now_ms() - 3'600'000, now_ms() + 3'600'000}) {
    record.startedAt = started_at;
    record.launcherStart = start;
    EXPECT_TRUE(open_recorded_launcher(record).has_value()) << started_at;
    record.launcherStart = *start + "0";  // another process under the same pid
    EXPECT_FALSE(open_recorded_launcher(record).has_value()) << started_at;
  }

  // The running program is never its own launcher, whatever the record says of it.
  record.launcherPid = platform::current_process_id();
  record.startedAt = now_ms();
  record.launcherStart.reset();
  EXPECT_FALSE(open_recorded_launcher(record).has_value());
  auto self = platform::open_process(record.launcherPid);
  ASSERT_TRUE(self);
  record.launcherStart = self->start_stamp();
  EXPECT_FALSE(open_recorded_launcher(record).has_value());

  // The child is terminated and waited for so it does not outlive the test.
  ASSERT_TRUE(launcher.terminate());
  (void)launcher.wait(10'000);
}

}  // namespace
}  // namespace vesk
