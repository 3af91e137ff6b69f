/*
 * Runs the registry against real files under the data() folder of testing::TempHome. The Registry
 * fixture writes records as session-file text with put, writes arbitrary bytes with raw, and
 * checks for files with has. Cases cover a missing or wrong sessions path, which files are listed,
 * kept or deleted, the liveness window edges, host process checks, removal by id, the default
 * session rule, and lookup by id with its error texts.
 */
#include "session/session_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

class Registry : public testing::TempHome {
 protected:
  fs::path sessions() const { return data() / "sessions"; }

  // Writes a session file named `file` (default: after the id) holding a record.
  void put(const std::string& id, uint64_t heartbeat, uint64_t focused, const std::string& file = "",
           const std::string& profile = "p") {
    // heartbeat decides liveness and focused decides list order. `file` lets a record sit under a
    // name other than its id, and `profile` appears in candidate lists.
    SessionInfo s;
    s.sessionId = id;
    s.profileId = profile;
    s.pipeName = "\\\\.\\pipe\\vesk-browser-" + id;
    s.extensionId = "e";
    s.extensionVersion = "1";
    s.lastHeartbeatAt = heartbeat;
    s.lastFocusedAt = focused;
    raw(file.empty() ? id + ".json" : file, *write_session_info_pretty(s));
  }
  void raw(const std::string& file, const std::string& bytes) {
    fs::create_directories(sessions());
    std::ofstream(sessions() / file, std::ios::binary) << bytes;
  }
  bool has(const std::string& file) const { return fs::exists(sessions() / file); }

  static std::vector<std::string> ids(const std::vector<SessionInfo>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.sessionId);
    return out;
  }
};

TEST_F(Registry, MissingSessionsDirectoryListsNothingAndCreatesNothing) {
  auto list = list_sessions();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(fs::exists(data()));
  EXPECT_TRUE(remove_session_file("abc"));
  EXPECT_EQ(resolve_session(std::nullopt).error().to_string(),
            "extension_disconnected: no live Firefox extension session found");
}

TEST_F(Registry, SessionsPathThatIsAFileIsAnError) {
  fs::create_directories(data());
  // The sessions path exists but as a file, so listing it fails, and resolve_session fails too
  // rather than reporting no sessions.
  std::ofstream(data() / "sessions") << "x";
  EXPECT_FALSE(list_sessions());
  EXPECT_FALSE(resolve_session(std::nullopt));
}

TEST_F(Registry, ListingOrdersByFocusAndDeletesOnlyDamagedJsonFiles) {
  // a and c share focus 10, so the stable sort must keep a before c, after b at 20.
  put("a", 1, 10);
  put("b", 1, 20);
  put("c", 1, 10);
  put("d", 1, 30, "notes.txt");
  put("e", 1, 30, "abc.JSON");
  put("f", 1, 30, "f.json.tmp");
  put("g", 1, 30, ".json");
  put("h", 1, 30, ".0123456789abcdef.tmp");  // a host's temporary file mid-replace
  // None of these raw files reads as a record: truncated text, empty, non-UTF-8 bytes, an unclosed
  // run of 100000 brackets, a duplicate key, or an id holding ".." with a path separator.
  raw("garbage.json", "{\"sessionId\":");
  raw("empty.json", "");
  raw("binary.json", std::string("\0\xFF\x01", 3));
  raw("deep.json", std::string(100000, '['));
  raw("twice.json", R"({"sessionId":"s","sessionId":"s"})");
  raw("escape.json", R"({"sessionId":"..\\x","profileId":"p","pipeName":"x","extensionId":"e",)"
                     R"("extensionVersion":"v","startedAt":1,"lastHeartbeatAt":1,"lastFocusedAt":1})");
  raw("slash.json", R"({"sessionId":"../x","profileId":"p","pipeName":"x","extensionId":"e",)"
                    R"("extensionVersion":"v","startedAt":1,"lastHeartbeatAt":1,"lastFocusedAt":1})");
  // A folder with a .json name is read as damaged, and the test expects it still to exist
  // afterwards.
  fs::create_directories(sessions() / "folder.json");

  auto list = list_sessions();
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"b", "a", "c"}));
  for (const char* kept : {"a.json", "b.json", "c.json", "notes.txt", "abc.JSON", "f.json.tmp", ".json",
                           ".0123456789abcdef.tmp"}) {
    EXPECT_TRUE(has(kept)) << kept;
  }
  for (const char* gone : {"garbage.json", "empty.json", "binary.json", "deep.json", "twice.json",
                           "escape.json", "slash.json"}) {
    EXPECT_FALSE(has(gone)) << gone;
  }
  EXPECT_TRUE(fs::is_directory(sessions() / "folder.json"));  // never deleted as a folder
}

TEST_F(Registry, LivenessWindowBoundaries) {
  const uint64_t now = 1'000'000;
  // Age exactly 15000 is live because the window is inclusive, and 15001 is stale. A heartbeat
  // 5000 ms in the future has age 0 and is live.
  put("exact", now - 15'000, 5);
  put("over", now - 15'001, 4);
  put("future", now + 5'000, 3);
  put("s", 0, 2, "copy.json");  // a stale record in a file not named after its id

  auto report = cleanup_stale_sessions(now);
  ASSERT_TRUE(report);
  EXPECT_EQ(ids(report->liveSessions), (std::vector<std::string>{"exact", "future"}));
  EXPECT_EQ(report->removedSessionIds, (std::vector<std::string>{"over", "s"}));
  EXPECT_EQ(report->removedStaleSessions, 2u);
  EXPECT_FALSE(has("over.json"));
  EXPECT_TRUE(has("copy.json"));  // only s.json is deleted, and it is absent
  // A second prune lists copy.json again and again tries s.json, so the file survives every
  // clean-up.
  EXPECT_TRUE(prune_stale_sessions(now));
  EXPECT_TRUE(has("copy.json"));

  auto listed = list_sessions();
  ASSERT_TRUE(listed);
  // retain_live_sessions filters without deleting and keeps the focus order, exact (5) before
  // future (3).
  EXPECT_EQ(ids(retain_live_sessions(*listed, now)), (std::vector<std::string>{"exact", "future"}));
}

TEST(SessionHost, RunsWhileTheProcessItNamesRunsWithItsStart) {
  const uint32_t self = platform::current_process_id();
  // The test's own process stands as a host known to run, with its real start stamp.
  const std::optional<std::string> started = platform::open_process(self)->start_stamp();
  ASSERT_TRUE(started);
  struct Case {
    std::optional<uint32_t> pid;
    std::optional<std::string> start;
    bool runs;
  };
  // pid 0 must give false, and a pid with no recorded start matches whatever process runs under
  // it.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},  // names no host: nothing known
      {0, std::nullopt, false},
      {self, started, true},
      {self, std::nullopt, true},
      {self, "another start", false},  // the host's id, taken by another process
  };
  for (const Case& c : cases) {
    SessionInfo s;
    s.hostPid = c.pid;
    s.hostStart = c.start;
    EXPECT_EQ(session_host_runs(s), c.runs) << c.pid.value_or(0) << " " << c.start.value_or("");
  }
}

TEST_F(Registry, RemoveSessionFile) {
  put("abc", 1, 1);
  EXPECT_TRUE(remove_session_file("abc"));
  EXPECT_FALSE(has("abc.json"));
  EXPECT_TRUE(remove_session_file("abc"));  // already gone: no error
  fs::create_directories(data());
  std::ofstream(data() / "x.json") << "outside";
  // An id that climbs out of the sessions folder, or an empty id, is refused, and the file outside
  // stays.
  EXPECT_FALSE(remove_session_file("../x"));
  EXPECT_FALSE(remove_session_file(""));
  EXPECT_TRUE(fs::exists(data() / "x.json"));
}

TEST_F(Registry, DefaultSessionRule) {
  struct Case {
    std::vector<uint64_t> focus;  // one live session per entry, ids s0, s1, ...
    std::string expected;         // chosen id or error text
  };
  // Traced through the rule: 6000 against 5000 leads by exactly 1000, not under the margin, so s0
  // wins. 5999 against 5000 leads by 999, so the choice is ambiguous. With 7000, 5000, 5000 only
  // the top two are compared, so s0 wins.
  const Case cases[] = {
      {{5000}, "s0"},
      {{6000, 5000}, "s0"},
      {{5000, 6000}, "s1"},
      {{5999, 5000}, "multiple_sessions: choose one with --session <id>; candidates: s0 (p0), s1 (p1)"},
      {{5000, 5000}, "multiple_sessions: choose one with --session <id>; candidates: s0 (p0), s1 (p1)"},
      {{7000, 5000, 5000}, "s0"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder and a fresh now_ms(), so the heartbeats written fall
    // within the window.
    fs::remove_all(sessions());
    uint64_t now = now_ms();
    for (size_t i = 0; i < c.focus.size(); ++i) {
      std::string id = "s" + std::to_string(i);
      put(id, now, c.focus[i], "", "p" + std::to_string(i));
    }
    put("stale", 0, 99'999);  // stale sessions never compete
    auto r = resolve_session(std::nullopt);
    EXPECT_EQ(r ? r->sessionId : r.error().to_string(), c.expected);
    EXPECT_FALSE(has("stale.json"));
  }
}

TEST_F(Registry, ResolveById) {
  uint64_t now = now_ms();
  put("abc", now, 2, "", "p1");
  put("old", 0, 9);
  EXPECT_EQ(resolve_session("abc")->sessionId, "abc");
  const std::string prefix =
      "session_not_found: no live vesk-browser session found for `ABC`. Run `vesk-browser session "
      "list` and retry with `--session <id>`.";
  // The lookup is case-sensitive: "ABC" misses "abc", and the error lists the live candidate line.
  EXPECT_EQ(resolve_session("ABC").error().to_string(), prefix + " Live sessions: abc profile=p1");
  // "old" has heartbeat 0, so resolve's clean-up deletes its file first, and it then reads as not
  // found.
  auto stale = resolve_session("old");
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().to_string().find("found for `old`"), std::string::npos);
  EXPECT_FALSE(has("old.json"));
  remove_session_file("abc");
  EXPECT_EQ(resolve_session("ABC").error().to_string(), prefix + " No live sessions are available.");
}

TEST(SessionCandidates, Lines) {
  SessionInfo s;
  s.sessionId = "id1";
  s.profileName = "work";
  s.profileId = "p1";
  EXPECT_EQ(session_candidate_line(s), "id1 name=work profile=p1");
  s.profileName.reset();
  s.activePage = ActivePageInfo{"t2", "lbl", "Title", "https://x/", 1, 2, 3};
  EXPECT_EQ(session_candidate_line(s), "id1 profile=p1 active=t2 (lbl) Title - https://x/");
  EXPECT_EQ(session_candidates_with_profile({s, s}), (std::vector<std::string>{"id1 (p1)", "id1 (p1)"}));
}

}  // namespace
}  // namespace vesk
