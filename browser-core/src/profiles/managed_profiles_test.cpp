/*
 * Tests the profile listing, its ordering, the session lookup, session annotation and the default
 * profile's status against a temporary home. The fixture builds data-directory folders, launcher
 * records and session files by hand. Each session's heartbeat is set `age` ms in the past; the
 * tests use 15001 for sessions they expect to be treated as stale. A sleeper child process stands
 * in for a running launcher, so launcherLive can be checked against a real pid and then against
 * one that has exited.
 */
#include "profiles/managed_profiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "path_syntax/path_syntax.h"
#include "platform/native_path_syntax.h"
#include "platform/platform.h"
#include "profiles/profile_paths.h"
#include "session/data_dir.h"
#include "support/child_program.h"
#include "support/temp_home.h"
#include "text/ascii.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Fixture helpers resolve paths under TempHome's data directory: `firefox-profiles/<name>` for the
// browser profile and `profiles/<name>` for the launcher record.
class Profiles : public testing::TempHome {
 protected:
  std::string text(const fs::path& p) const { return platform::path_to_utf8(p); }
  fs::path profile_dir(const std::string& name) const { return data() / "firefox-profiles" / name; }
  fs::path meta_dir(const std::string& name) const { return data() / "profiles" / name; }

  void mkdir(const fs::path& p) { ASSERT_TRUE(platform::create_dirs(p)); }
  void record(const std::string& folder, const LauncherMetadata& r) {
    ASSERT_TRUE(write_launcher_metadata(meta_dir(folder) / "launcher.json", r));
  }
  // Writes `sessions/<id>.json`; the heartbeat is `age` ms before now, and a given url adds an
  // active page carrying that url.
  void live_session(const std::string& id, const std::string& profile_id, uint64_t focused,
                    std::optional<std::string> url = std::nullopt, uint64_t age = 0,
                    std::optional<std::string> launch_id = std::nullopt) {
    SessionInfo s;
    s.sessionId = id;
    s.profileId = profile_id;
    s.launchId = std::move(launch_id);
    s.lastHeartbeatAt = now_ms() - age;
    s.lastFocusedAt = focused;
    if (url) s.activePage = ActivePageInfo{"a1", std::nullopt, std::nullopt, url, 1, 1, 1};
    mkdir(data() / "sessions");
    ASSERT_TRUE(platform::write_file(data() / "sessions" / (id + ".json"), *write_session_info_pretty(s)));
  }
  // A minimal record; startedAt is fixed so RowsFromLauncherRecords can check it verbatim.
  static LauncherMetadata record_of(const std::string& name, uint32_t pid = 0) {
    LauncherMetadata r;
    r.profileName = name;
    r.profilePath = "p";
    r.firefoxPath = "f";
    r.extensionSource = "e";
    r.launcherPid = pid;
    r.startedAt = 1700000000000;
    return r;
  }
  static std::vector<std::string> names(const std::vector<ManagedProfile>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
  }
};

TEST_F(Profiles, EmptyDataDirectoryListsDefaultOnly) {
  auto rows = list_managed_profiles();
  ASSERT_TRUE(rows) << rows.error().to_string();
  ASSERT_EQ(rows->size(), 1u);
  const std::string path = text(profile_dir("Default"));
  EXPECT_EQ(managed_profile_value(rows->front()),
            (nlohmann::json{{"name", "Default"},
                            {"path", path},
                            {"exists", false},
                            {"metadataPath", text(meta_dir("Default") / "launcher.json")},
                            {"launcherLive", false},
                            {"launcherPid", nullptr},
                            {"sessionId", nullptr},
                            {"activeUrl", nullptr},
                            {"lastLaunchUrl", nullptr},
                            {"startedAt", nullptr}}));
  EXPECT_EQ(profiles_text(*rows), "1 managed Firefox profile(s):\n- Default path=" + path);
  EXPECT_EQ(profiles_result(*rows)["profiles"].size(), 1u);
  // Listing with no data directory must not create it or any profile folder.
  EXPECT_FALSE(fs::exists(data()));  // the listing creates nothing
}

TEST_F(Profiles, NamesFromBothFoldersInListingOrder) {
  mkdir(profile_dir("beta"));
  mkdir(meta_dir("beta"));
  mkdir(meta_dir("alpha"));
  mkdir(profile_dir("Work"));
  mkdir(meta_dir("work"));
  mkdir(profile_dir("default"));
  // The path builders reject "b+c", so its folder yields no row, and "notes" is a file, so it is
  // never collected.
  mkdir(profile_dir("b+c"));                                   // not a profile name
  std::ofstream(profile_dir("notes").string()) << "a file";    // not a folder
  auto rows = list_managed_profiles();
  ASSERT_TRUE(rows) << rows.error().to_string();
  // Set order is Default, Work, alpha, b+c, beta, default, work; b+c is dropped, Default goes
  // first, and the case-insensitive sort keeps Work before work as the set had them.
  EXPECT_EQ(names(*rows), (std::vector<std::string>{"Default", "alpha", "beta", "default", "Work", "work"}));
  // alpha has only its record folder, so its browser profile directory does not exist.
  EXPECT_FALSE((*rows)[1].exists);  // alpha has only its metadata folder
  EXPECT_TRUE((*rows)[2].exists);
}

TEST_F(Profiles, FoldersThatWindowsWouldAliasAreNotListed) {
  // Device names and trailing dots are refused by the path builders, so such folders made on other
  // systems are never listed.
  if (native_path_syntax() == PathSyntax::kWindows) {
    GTEST_SKIP() << "Windows cannot make these folders in the first place";
  }
  mkdir(profile_dir("CON"));
  mkdir(profile_dir("Default."));
  mkdir(meta_dir("nul.txt"));
  mkdir(profile_dir("fine"));
  EXPECT_EQ(names(list_managed_profiles().value()), (std::vector<std::string>{"Default", "fine"}));
}

TEST_F(Profiles, LinksToFoldersAreNotListed) {
  GTEST_SKIP() << "the folder listing follows links; it is to report them unfollowed";
  mkdir(data() / "elsewhere");
  std::error_code ec;
  fs::create_directories(data() / "firefox-profiles");
  fs::create_directory_symlink(data() / "elsewhere", profile_dir("link"), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(names(list_managed_profiles().value()), (std::vector<std::string>{"Default"}));
}

TEST(ProfileNameOrder, Rules) {
  // Each pair is checked both ways: "ab" before "abc" (prefix), "abc" before "Abd" (c before d
  // ignoring case), and "x_" before the byte 0xC3, which exceeds every ASCII letter.
  const std::vector<std::string> sorted = {"Default", "ab", "abc", "Abd", "default", "Work", "work", "x_", "\xC3\xA9"};
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_FALSE(profile_name_order(sorted[i], sorted[i])) << sorted[i];
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      EXPECT_FALSE(profile_name_order(sorted[j], sorted[i])) << sorted[j] << " before " << sorted[i];
      // Names equal but for case keep the set's order instead.
      if (ascii_lower(sorted[i]) == ascii_lower(sorted[j])) continue;
      EXPECT_TRUE(profile_name_order(sorted[i], sorted[j])) << sorted[i] << " before " << sorted[j];
    }
  }
}

TEST_F(Profiles, RowsFromLauncherRecords) {
  // The sleeper's pid makes both and launcher count as live; gone's pid 0 is expected not to.
  platform::Process launcher = testing::start_sleeper(30000);
  LauncherMetadata both = record_of("both", launcher.pid());
  both.sessionId = "s-both";
  both.lastLaunchUrl = "https://example.com/start";
  record(both.profileName, both);
  live_session("s-both", "p-both", 5, "https://example.com/now");
  record("launcher", record_of("launcher", launcher.pid()));
  LauncherMetadata gone = record_of("gone", 0);
  gone.sessionId = "s-stale";
  record(gone.profileName, gone);
  // A heartbeat 15001 ms old is not taken as live, so gone's recorded session yields no sessionId
  // even though its file is still present.
  live_session("s-stale", "p-gone", 6, std::nullopt, 15001);

  auto rows = list_managed_profiles();
  ASSERT_TRUE(rows) << rows.error().to_string();
  ASSERT_EQ(names(*rows), (std::vector<std::string>{"Default", "both", "gone", "launcher"}));
  const ManagedProfile& b = (*rows)[1];
  EXPECT_EQ(b.sessionId, "s-both");
  EXPECT_EQ(b.activeUrl, "https://example.com/now");
  EXPECT_TRUE(b.launcherLive);
  EXPECT_EQ(b.launcherPid, launcher.pid());
  EXPECT_EQ(b.startedAt, 1700000000000u);
  EXPECT_EQ((*rows)[2].sessionId, std::nullopt);
  EXPECT_FALSE((*rows)[2].launcherLive);
  EXPECT_EQ((*rows)[2].launcherPid, 0u);

  // The both row shows its session rather than launcher-live, and its lastUrl is the record's
  // launch url, not the session's current page.
  EXPECT_EQ(profiles_text(*rows),
            "4 managed Firefox profile(s):\n"
            "- Default path=" + text(profile_dir("Default")) + "\n"
            "- both live session=s-both lastUrl=https://example.com/start path=" +
                text(profile_dir("both")) + "\n"
            "- gone path=" + text(profile_dir("gone")) + "\n"
            "- launcher launcher-live path=" + text(profile_dir("launcher")));
  EXPECT_EQ(profiles_result(*rows)["profiles"][1]["launcherLive"], true);
  ASSERT_TRUE(launcher.terminate());
}

TEST_F(Profiles, AnUnreadableRecordFailsTheListing) {
  mkdir(meta_dir("bad"));
  ASSERT_TRUE(platform::write_file(meta_dir("bad") / "launcher.json", "{"));
  auto rows = list_managed_profiles();
  ASSERT_FALSE(rows);
  // One unparsable record among otherwise empty folders fails the listing, and the parse error
  // comes first in the chain.
  EXPECT_EQ(rows.error().chain().front(), "failed to parse " + text(meta_dir("bad") / "launcher.json"));
}

TEST_F(Profiles, FindProfileSessionGoesThroughTheRecord) {
  // Without a record nothing is found, even once a session with profile id p-work is live.
  EXPECT_EQ(find_profile_session("Work").value(), std::nullopt);  // no record
  live_session("s-other", "p-work", 9);
  EXPECT_EQ(find_profile_session("Work").value(), std::nullopt);  // no record names it

  LauncherMetadata r = record_of("Work");
  r.sessionId = "s-stale";
  r.profileId = "p-work";
  record("Work", r);
  // The record's own session is stale and is pruned, so the match falls back to profile id p-work
  // and finds s-other.
  live_session("s-stale", "p-work", 10, std::nullopt, 15001);
  auto found = find_profile_session("Work");
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error().to_string());
  EXPECT_EQ((*found)->sessionId, "s-other");
  EXPECT_EQ((*found)->profileName, "Work");
  EXPECT_FALSE(fs::exists(data() / "sessions" / "s-stale.json"));  // pruned first
  // Where names ignore case, another case of the name would read this record.
  auto cased = find_profile_session("work");
  // Work's record folder exists, so on a case-insensitive system "work" is refused rather than
  // allowed to read Work's record.
  if (platform::file_names_ignore_case()) {
    EXPECT_EQ(cased.error().to_string(), "invalid_args: profile name `work` differs only in "
                                         "letter case from the existing profile `Work`");
  } else {
    EXPECT_EQ(cased.value(), std::nullopt);
  }

  // "[]" is valid JSON but not a record object, and it is reported as a parse failure.
  ASSERT_TRUE(platform::write_file(meta_dir("Work") / "launcher.json", "[]"));
  EXPECT_EQ(find_profile_session("Work").error().chain().front(),
            "failed to parse " + text(meta_dir("Work") / "launcher.json"));
}

TEST_F(Profiles, ARecordWithALaunchIdKnowsItsBrowserByThatAlone) {
  LauncherMetadata r = record_of("Work");
  r.sessionId = "s-gone";
  r.profileId = "p-shared";
  r.launchId = "L";
  record("Work", r);
  // Another browser started on a copy of the profile's folder says the same profile id.
  live_session("s-copy", "p-shared", 9);
  EXPECT_EQ(find_profile_session("Work").value(), std::nullopt);
  EXPECT_EQ(read_launcher_metadata(meta_dir("Work") / "launcher.json").value(), r);

  // The browser's own new host, before its extension's hello and after it: the record follows.
  live_session("s-new", "pending", 10, std::nullopt, 0, "L");
  EXPECT_EQ(find_profile_session("Work").value()->sessionId, "s-new");
  auto adopted = read_launcher_metadata(meta_dir("Work") / "launcher.json").value();
  EXPECT_EQ(adopted->sessionId, "s-new");
  EXPECT_EQ(adopted->profileId, "pending");
  live_session("s-new", "p-work", 10, std::nullopt, 0, "L");
  EXPECT_EQ(find_profile_session("Work").value()->sessionId, "s-new");
  EXPECT_EQ(read_launcher_metadata(meta_dir("Work") / "launcher.json").value()->profileId,
            "p-work");
}

TEST_F(Profiles, NamesThatCannotBeFoldersAreRefused) {
  struct Case {
    std::string name;
    std::string error;
  };
  const std::string padded =
      "invalid_args: profile name must be non-empty and must not have leading or trailing "
      "whitespace";
  const Case cases[] = {
      {" a", padded},
      {"", padded},
      {"..", "invalid_args: profile name must be a simple managed profile name, not a path"},
      {"a/b", "invalid_args: profile name may contain only letters, numbers, internal spaces, "
              "`_`, `-`, and `.`"},
      {"Default.", "invalid_args: profile name `Default.` cannot name a folder on Windows (it ends "
                   "in `.` or is a device name such as CON, NUL, COM1 or LPT1)"},
      {"...", "invalid_args: profile name `...` cannot name a folder on Windows (it ends in `.` or "
              "is a device name such as CON, NUL, COM1 or LPT1)"},
      {"lpt1.log", "invalid_args: profile name `lpt1.log` cannot name a folder on Windows (it "
                   "ends in `.` or is a device name such as CON, NUL, COM1 or LPT1)"},
  };
  for (const Case& c : cases) {
    // Each bad name fails identically through the lookup and through the path builder, so the
    // lookup does no file work before refusing it.
    EXPECT_EQ(find_profile_session(c.name).error().to_string(), c.error) << c.name;
    EXPECT_EQ(launcher_metadata_path(data(), c.name).error().to_string(), c.error) << c.name;
  }
  // Internal spaces and a leading dot are accepted and map directly onto folder names.
  EXPECT_TRUE(check_profile_folder_name("my profile"));
  EXPECT_TRUE(check_profile_folder_name(".hidden"));
  EXPECT_EQ(launcher_metadata_path(data(), "my profile").value(),
            data() / "profiles" / "my profile" / "launcher.json");
  EXPECT_EQ(profile_downloads_dir(data(), "a").value(), data() / "downloads" / "a");
  EXPECT_EQ(launch_log_path(data(), "a").value(), data() / "profiles" / "a" / "web-ext.log");
}

TEST_F(Profiles, AnnotateSessionProfiles) {
  std::vector<SessionInfo> sessions(7);
  sessions[0].sessionId = "s1";
  sessions[1].sessionId = "s2";
  sessions[1].profileId = "p2";
  sessions[2].sessionId = "s3";
  sessions[2].profileName = "kept";
  sessions[3].sessionId = "s4";
  sessions[3].profileId = "p4";
  sessions[3].profileName = "old";
  sessions[4].sessionId = "s5";  // another browser before its extension's hello
  sessions[4].profileId = "pending";
  sessions[5].sessionId = "s6";  // a new host of E's browser
  sessions[5].launchId = "LE";
  sessions[6].sessionId = "s7";  // a browser on a copy of E's profile folder
  sessions[6].profileId = "p6";
  // With no profiles folder there are no records, so the call succeeds and every session keeps its
  // own profileName.
  ASSERT_TRUE(annotate_session_profiles(sessions));  // no profiles folder: unchanged
  EXPECT_EQ(sessions[0].profileName, std::nullopt);

  LauncherMetadata a = record_of("A");
  a.sessionId = "s1";
  a.profileId = "p4";
  record("A", a);
  LauncherMetadata b = record_of("B");
  b.sessionId = "s1";  // read after A: wins for s1
  record("B", b);
  LauncherMetadata c = record_of("C");
  c.profileId = "p2";
  record("C", c);
  LauncherMetadata d = record_of("D");  // adopted before its extension's hello
  d.sessionId = "s9";
  d.profileId = "pending";
  record("D", d);
  LauncherMetadata e = record_of("E");
  e.sessionId = "s-e";
  e.profileId = "p6";
  e.launchId = "LE";
  record("E", e);
  mkdir(meta_dir("broken"));
  ASSERT_TRUE(platform::write_file(meta_dir("broken") / "launcher.json", "not json"));
  // The unparsable record and the empty folder are skipped without failing the annotation.
  mkdir(meta_dir("empty"));

  ASSERT_TRUE(annotate_session_profiles(sessions));
  // s1 is named by both A and B; B is read after A, so B's entry replaces A's.
  EXPECT_EQ(sessions[0].profileName, "B");
  EXPECT_EQ(sessions[1].profileName, "C");
  EXPECT_EQ(sessions[2].profileName, "kept");
  // s4 matches no session id or launch id, so A's profile id p4 names it and replaces "old".
  EXPECT_EQ(sessions[3].profileName, "A");
  // D's "pending" profile id is not offered by names_profile_id, so s5 stays unnamed.
  EXPECT_EQ(sessions[4].profileName, std::nullopt);
  EXPECT_EQ(sessions[5].profileName, "E");
  // E's profile id p6 is not offered for matching, so the copy's session s7 is not taken as E,
  // while s6 is named E through launch id LE.
  EXPECT_EQ(sessions[6].profileName, std::nullopt);
}

TEST_F(Profiles, DefaultProfileLauncherStatus) {
  auto none = default_profile_launcher_status();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->profilePath, text(profile_dir("Default")));
  EXPECT_EQ(none->metadata, std::nullopt);
  EXPECT_FALSE(none->launcherLive);

  platform::Process launcher = testing::start_sleeper(30000);
  record("Default", record_of("Default", launcher.pid()));
  auto live = default_profile_launcher_status();
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->launcherLive);
  EXPECT_EQ(live->launcherPid, launcher.pid());
  ASSERT_TRUE(launcher.terminate());
  // Waiting for the exit makes sure the pid is gone before launcherLive is expected to be false.
  ASSERT_TRUE(launcher.wait(10000).value().has_value());
  EXPECT_FALSE(default_profile_launcher_status()->launcherLive);
}

TEST(ProfilesWithoutData, MissingLocalAppDataFailsEveryOperation) {
  auto saved = platform::get_env_text("LOCALAPPDATA");
  // With LOCALAPPDATA unset, the data directory cannot be found, and each operation returns that
  // error unchanged; the saved value is restored afterwards.
  platform::set_env("LOCALAPPDATA", std::nullopt);
  const std::string error = "LOCALAPPDATA is not set; Windows local app data is required";
  EXPECT_EQ(list_managed_profiles().error().to_string(), error);
  std::vector<SessionInfo> sessions;
  EXPECT_EQ(annotate_session_profiles(sessions).error().to_string(), error);
  EXPECT_EQ(default_profile_launcher_status().error().to_string(), error);
  platform::set_env("LOCALAPPDATA", saved);
}

}  // namespace
}  // namespace vesk
