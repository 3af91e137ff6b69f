/*
 * Tests the state commands (listing, rename, clear and clean) against a state directory built in
 * the working folder by the fixture. Each command's JSON result and "text" are compared whole or
 * by their "removed" lists. Refused renames are checked to leave both files as they were. Links
 * leading out of the directory are checked to be neither followed nor removed. Leftover save
 * temporaries go only once they are old, and the creation-time cutoff of clean is traced at its
 * edges.
 */
#include "state_dir/state_dir_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "state_dir/state_names.h"
#include "support/state_dir_fixture.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class StateDirCommands : public testing::StateDirTest {
 protected:
  static std::string read(const fs::path& path) { return platform::read_file(path).value(); }
  // The outcome of a rename as one text: the result's "text", or the error marked reported or not.
  static std::string rename(std::string_view from, std::string_view to) {
    auto r = rename_state_file(from, to);
    if (r) return (*r)["text"].get<std::string>();
    // In the cases below, a missing source or an existing destination comes back marked reported,
    // while a refused name or a parent that cannot be made comes back unmarked.
    return (r.error().reported ? "reported: " : "error: ") + r.error().error.to_string();
  }
  // EXPECT_TRUE records a failed command but lets the test go on; the empty list it returns then
  // also fails any comparison that expects removals.
  static std::vector<std::string> removed(const Result<json>& result) {
    EXPECT_TRUE(result) << result.error().to_string();
    if (!result) return {};
    return (*result)["removed"].get<std::vector<std::string>>();
  }
};

TEST_F(StateDirCommands, ListResultCarriesTheDirectoryStatesAndText) {
  // No state file exists yet, so "states" is an empty array and the text is the no-files sentence.
  auto empty = state_list_result();
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_EQ(*empty, (json{{"directory", ".vesk-state"},
                          {"states", json::array()},
                          {"text", "No state files found in .vesk-state."}}));
  // The listed name drops the ".json" extension, so "a.json" appears as "a", both in "states" and
  // in the text's first line.
  put(state_dir_path("a.json"), state_text(1));
  auto one = state_list_result();
  ASSERT_TRUE(one);
  ASSERT_EQ((*one)["states"].size(), 1u);
  EXPECT_EQ((*one)["states"][0]["name"], "a");
  EXPECT_TRUE((*one)["text"].get<std::string>().starts_with("1 state file(s) in .vesk-state:\n- a "));
}

TEST_F(StateDirCommands, RenameMovesBareNamesWithinTheStateDirectory) {
  // Before the first rename "old" exists in the working folder, so the source resolves to "old"
  // itself; the bare "new" has no extension and becomes the state directory's "new.json".
  const std::string old_json = state_dir_path("old.json"), new_json = state_dir_path("new.json");
  // The state directory is made for the destination, its owner's only.
  put("old", "from the working folder");
  EXPECT_EQ(rename("old", "new"), "Renamed state file old to " + new_json);
  EXPECT_EQ(read(new_json), "from the working folder");
  // On POSIX the created state directory's mode must be exactly owner read, write and execute
  // (0700), with nothing for group or others.
  if (native_path_syntax() == PathSyntax::kPosix) {
    EXPECT_EQ(fs::status(".vesk-state").permissions() & fs::perms::all, fs::perms::owner_all);
  }

  // "new" no longer exists in the working folder and the directory holds no entry named exactly
  // "new", so the source resolves to "new.json". The reverse move's full result names both paths.
  auto result = rename_state_file("new", "old");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (json{{"oldPath", new_json},
                           {"newPath", old_json},
                           {"text", "Renamed state file " + new_json + " to " + old_json}}));
  // An entry named exactly like the argument in the state directory is moved instead.
  put(state_dir_path("old"), "bare");
  // "old" was moved away, so the extensionless entry of that name in the state directory is the
  // source. "renamed.bak" has an extension and is kept as given.
  EXPECT_EQ(rename("old", "renamed.bak"),
            "Renamed state file " + state_dir_path("old") + " to " + state_dir_path("renamed.bak"));
  // A folder moves too; a destination with two components leaves the state directory.
  ASSERT_TRUE(platform::create_dirs(".vesk-state/folder/inner"));
  // "./out" is not a bare name, so it is used as it stands and the folder lands in the working
  // folder with its contents.
  EXPECT_EQ(rename("folder", "./out"), "Renamed state file " + state_dir_path("folder") + " to ./out");
  EXPECT_TRUE(present("out/inner"));
  // "old.json" is a bare name with an extension and resolves into the state directory; the missing
  // parents "nested/dir" of the destination are created by the move.
  EXPECT_EQ(rename("old.json", "nested/dir/x.json"),
            "Renamed state file " + old_json + " to nested/dir/x.json");
  EXPECT_EQ(read("nested/dir/x.json"), "from the working folder");
}

TEST_F(StateDirCommands, RenameRefusesAndTouchesNothing) {
  put(state_dir_path("a.json"), "A");
  put(state_dir_path("b.json"), "B");
  // Every case here is refused, and the sources and destinations on disk are checked unchanged
  // afterwards.
  const struct {
    std::string from, to, expected;
  } cases[] = {
      {"missing", "x", "reported: invalid_args: state file does not exist: " + state_dir_path("missing.json")},
      {"a", "b", "reported: invalid_args: destination already exists: " + state_dir_path("b.json")},
      {"a", "a.json", "reported: invalid_args: destination already exists: " + state_dir_path("a.json")},
      {"a", "x/", "error: invalid_args: state name must not contain path separators or ':'"},
      {"a", "..", "error: invalid_args: invalid state name `..`"},
      {"bad:name", "x", "error: invalid_args: state name must not contain path separators or ':'"},
  };
  // The case's arguments are printed on failure to tell the rows apart.
  for (const auto& c : cases) EXPECT_EQ(rename(c.from, c.to), c.expected) << c.from << " " << c.to;
  EXPECT_EQ(read(state_dir_path("a.json")), "A");
  EXPECT_EQ(read(state_dir_path("b.json")), "B");

  // A parent that cannot be made: a file is in its way.
  const std::string blocked = rename("a", ".vesk-state/b.json/x.json");
  EXPECT_TRUE(blocked.starts_with("error: failed to create .vesk-state/b.json: ")) << blocked;
  EXPECT_EQ(read(state_dir_path("a.json")), "A");
}

// The destination check follows links, so a dangling link passes it as a file appearing right
// after the check would; the move must still not replace it.
TEST_F(StateDirCommands, RenameNeverReplacesWhatAppearsAtTheDestination) {
  // On Windows the test is skipped rather than run.
  if (native_path_syntax() == PathSyntax::kWindows) GTEST_SKIP() << "links are made with POSIX calls here";
  put(state_dir_path("a.json"), "A");
  // The link points at a name that does not exist, so a check that follows links finds nothing at
  // "b.json".
  fs::create_symlink("elsewhere", state_dir_path("b.json"));
  // Even so, the move refuses and reports the destination as existing instead of replacing the
  // link.
  EXPECT_EQ(rename("a", "b"),
            "reported: invalid_args: destination already exists: " + state_dir_path("b.json"));
  EXPECT_EQ(read(state_dir_path("a.json")), "A");
  EXPECT_TRUE(fs::is_symlink(state_dir_path("b.json")));
}

TEST_F(StateDirCommands, ClearRemovesMatchingValidStateFilesOnly) {
  put(state_dir_path("login.json"), state_text(3));
  put(state_dir_path("work1.json"), state_text(2, "Work"));
  put(state_dir_path("work2.json"), state_text(1, "Work"));
  put(state_dir_path("Work.json"), state_text(4));
  // "{}" does not open as a state file and "notes.txt" lacks the ".json" extension, so neither is
  // ever listed and neither is removed.
  put(state_dir_path("broken.json"), "{}");
  put(state_dir_path("notes.txt"), "x");

  // The cases run in order and their removals stay: "login.json" survives the first two cases and
  // goes in the third.
  const struct {
    std::optional<std::string> name;
    std::vector<std::string> removed;
  } cases[] = {
      {state_dir_path("login.json"), {}},  // a path is no name
      {"Login", {}},
      {"login.json", {state_dir_path("login.json")}},
      {"Work", {state_dir_path("Work.json"), state_dir_path("work1.json"), state_dir_path("work2.json")}},
  };
  // "Work" removes "Work.json" by its name and "work1.json" and "work2.json" by their profile,
  // ordered newest createdAt first: 4, 2, 1.
  for (const auto& c : cases) EXPECT_EQ(removed(clear_state_files(c.name, false)), c.removed) << *c.name;

  // Every valid state file is gone by now, so "all" removes none.
  auto none = clear_state_files(std::nullopt, true);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (json{{"directory", ".vesk-state"},
                         {"removed", json::array()},
                         {"text", "Removed 0 state file(s)."}}));
  EXPECT_TRUE(present(state_dir_path("broken.json")));
  EXPECT_TRUE(present(state_dir_path("notes.txt")));
  // Neither a name nor "all" was given, so clear fails with an error instead of removing anything.
  EXPECT_EQ(clear_state_files(std::nullopt, false).error().to_string(),
            "invalid_args: state clear requires <name> or --all");
}

TEST_F(StateDirCommands, ClearAndCleanNeverFollowALinkOutOfTheStateDirectory) {
  if (native_path_syntax() == PathSyntax::kWindows) GTEST_SKIP() << "links are made with POSIX calls here";
  put("outside/real.json", state_text(1));
  put("outside/inner/x.json", state_text(1));
  put(state_dir_path("own.json"), state_text(1));
  fs::create_symlink(fs::absolute("outside/real.json"), state_dir_path("link.json"));
  fs::create_directory_symlink(fs::absolute("outside/inner"), state_dir_path("inner"));

  // With zero days and now at 100, "own.json" (created at 1) is removed. The file link and the
  // folder link are not listed, so nothing behind them is touched.
  EXPECT_EQ(removed(clean_state_files(0, 100)), std::vector<std::string>{state_dir_path("own.json")});
  // The file link is not a listed state file either, so clearing everything finds nothing left.
  EXPECT_EQ(removed(clear_state_files(std::nullopt, true)), std::vector<std::string>{});
  EXPECT_TRUE(present("outside/real.json"));
  EXPECT_TRUE(present("outside/inner/x.json"));
  EXPECT_TRUE(fs::is_symlink(state_dir_path("link.json")));
}

// A save killed between its temporary file and the move leaves the whole state beside the
// target, where no listing shows it: clear and clean take it away once it is a minute old.
TEST_F(StateDirCommands, ClearAndCleanRemoveTemporariesThatKilledSavesLeft) {
  // Temporaries are dot-names ending in ".tmp" beside the state files; listings skip them because
  // of that extension.
  const fs::path old_temp = state_dir_path(".0123456789abcdef.tmp");
  const fs::path young_temp = state_dir_path(".fedcba9876543210.tmp");
  // Created now, "kept.json" is younger than the one-day clean below and stays.
  put(state_dir_path("kept.json"), state_text(platform::wall_clock_ms()));
  const auto plant = [&] {
    put(old_temp, state_text(1));
    // The old temporary is backdated two minutes, past the one-minute age; the young one is just
    // written.
    fs::last_write_time(old_temp, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    put(young_temp, state_text(1));
  };
  plant();
  // Clearing a name that matches nothing still removes the old temporary, yet "removed" and the
  // count stay empty, since only state files are reported.
  EXPECT_EQ(*clear_state_files("nothing", false),
            (json{{"directory", ".vesk-state"}, {"removed", json::array()},
                  {"text", "Removed 0 state file(s)."}}));
  EXPECT_FALSE(present(old_temp));
  EXPECT_TRUE(present(young_temp));
  plant();
  // The one-day clean likewise takes the old temporary without listing it and spares the one under
  // a minute old.
  EXPECT_EQ(removed(clean_state_files(1, platform::wall_clock_ms())), std::vector<std::string>{});
  EXPECT_FALSE(present(old_temp));
  EXPECT_TRUE(present(young_temp));
  EXPECT_TRUE(present(state_dir_path("kept.json")));
}

TEST_F(StateDirCommands, CleanJudgesTheStoredCreationTimeAtTheEdge) {
  // Times are milliseconds: a day is 86,400,000, and now is 864,000,000, ten days after the epoch.
  constexpr uint64_t kDay = 86400000, kNow = 10 * kDay;
  put(state_dir_path("at-cutoff.json"), state_text(kNow - 2 * kDay));
  put(state_dir_path("after-cutoff.json"), state_text(kNow - 2 * kDay + 1));
  put(state_dir_path("now.json"), state_text(kNow));
  put(state_dir_path("future.json"), state_text(kNow + 1));
  put(state_dir_path("epoch.json"), state_text(0));

  // The cutoff is 10 − 2 = 8 days. "at-cutoff" (exactly 8 days) and "epoch" (0) are not after it
  // and go, newest first. "after-cutoff" (8 days + 1 ms) stays.
  auto two_days = clean_state_files(2, kNow);
  ASSERT_TRUE(two_days);
  EXPECT_EQ(*two_days, (json{{"directory", ".vesk-state"},
                             {"olderThanDays", 2},
                             {"removed", {state_dir_path("at-cutoff.json"), state_dir_path("epoch.json")}},
                             {"text", "Removed 2 state file(s) older than 2 day(s)."}}));
  // The largest span saturates: the cutoff is 0 and nothing is younger than the epoch file.
  put(state_dir_path("epoch.json"), state_text(0));
  // Days times a day overflows, so the cutoff saturates at 0. Only a createdAt of 0 is not after
  // it, so only the re-planted epoch file goes.
  EXPECT_EQ(removed(clean_state_files(std::numeric_limits<uint64_t>::max(), kNow)),
            std::vector<std::string>{state_dir_path("epoch.json")});
  // Zero days: everything not after now goes; the future survives every clean.
  EXPECT_EQ(removed(clean_state_files(0, kNow)),
            (std::vector<std::string>{state_dir_path("now.json"), state_dir_path("after-cutoff.json")}));
  EXPECT_TRUE(present(state_dir_path("future.json")));
  // A span longer than the clock: the cutoff is 0 too.
  put(state_dir_path("epoch.json"), state_text(0));
  // Eleven days exceed the ten since the epoch, so the cutoff clamps to 0 and again only the epoch
  // file goes, as the count of 1 in the text shows.
  auto long_ago = clean_state_files(11, kNow);
  ASSERT_TRUE(long_ago);
  EXPECT_EQ((*long_ago)["text"], "Removed 1 state file(s) older than 11 day(s).");
}

}  // namespace
}  // namespace vesk
