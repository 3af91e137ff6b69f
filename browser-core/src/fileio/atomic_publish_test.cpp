/*
 * Tests publish_file_atomically and the sweep of left-behind temporaries, each fixture test in a
 * fresh folder `dir_`. The publish tests check the final content and that the folder holds nothing
 * but the expected names afterwards. This shows that neither a successful publish nor a failed
 * rename leaves its temporary behind. The failure messages are checked too: a failed write names
 * the writer's own temporary beside the target, and a failed rename names the final path. The
 * sweep tests pin which names count as scratch temporaries and the exact age boundary at which one
 * is removed.
 */
#include "fileio/atomic_publish.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/stale_temporaries.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using AtomicPublishTest = testing::TempFolder;

// The names in a folder, as the listing gives them.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  const platform::DirListing listing = platform::list_dir(dir).value();
  for (const platform::DirEntry& e : listing.entries) {
    // A name that is not valid UTF-8 still shows up, as "?", so a stray entry is never silently
    // dropped from the comparison.
    names.push_back(e.name_utf8.value_or("?"));
  }
  return names;
}

TEST_F(AtomicPublishTest, ReplacesTheFileAndLeavesNoTemporary) {
  const auto final_path = dir_ / "x.json";
  ASSERT_TRUE(publish_file_atomically(final_path, "old"));
  // The second publish must replace an existing file, not just create one.
  ASSERT_TRUE(publish_file_atomically(final_path, "new"));
  EXPECT_EQ(platform::read_file(final_path).value(), "new");
  // Only the final name remains, so neither publish left its temporary in the folder.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"x.json"});

  // A rename that fails takes its temporary file away again.
  ASSERT_TRUE(platform::create_dirs(dir_ / "folder.json"));
  // A folder standing at the final path lets the temporary be written but makes the rename over it
  // fail.
  auto blocked = publish_file_atomically(dir_ / "folder.json", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().outermost(),
            "failed to publish " + platform::path_to_utf8(dir_ / "folder.json"));
  // The listing holds just the two original entries, which shows the failed rename removed its
  // temporary.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"folder.json", "x.json"}));
}

TEST_F(AtomicPublishTest, NamesItsOwnTemporaryWhenItCannotBeWritten) {
  // The parent folder does not exist, so writing the temporary fails before any rename is tried.
  auto outcome = publish_file_atomically(dir_ / "missing" / "x.json", "x");
  ASSERT_FALSE(outcome);
  // The message is the prefix followed by the temporary's file name, so what follows the folder
  // and separator must be a scratch name, in the same folder as the target.
  const std::string prefix = "failed to write " + platform::path_to_utf8(dir_ / "missing") +
                             std::string(1, static_cast<char>(fs::path::preferred_separator));
  const std::string message = outcome.error().outermost();
  ASSERT_TRUE(message.starts_with(prefix)) << message;
  EXPECT_TRUE(is_scratch_temporary_name(message.substr(prefix.size()))) << message;
}

TEST(ScratchTemporaryName, OnlyTheFormThatWritersGive) {
  // The accepted form is 21 characters: a dot, 16 lower-case hex digits and ".tmp".
  EXPECT_TRUE(is_scratch_temporary_name(".0123456789abcdef.tmp"));
  // What scratch_sibling_path really produces must pass, which keeps the name check in step with
  // the writer.
  EXPECT_TRUE(is_scratch_temporary_name(
      platform::path_to_utf8(platform::scratch_sibling_path("x.json").filename())));
  // Rejected in turn: no leading dot, upper-case hex, 15 digits, 17 digits, a non-hex 'g',
  // upper-case extension, another naming form, and trailing characters.
  for (const char* other : {"0123456789abcdef.tmp", ".0123456789ABCDEF.tmp", ".0123456789abcde.tmp",
                            ".0123456789abcdef0.tmp", ".0123456789abcdeg.tmp",
                            ".0123456789abcdef.TMP", "x.json.tmp", ".0123456789abcdef.tmpx"}) {
    EXPECT_FALSE(is_scratch_temporary_name(other)) << other;
  }
}

TEST_F(AtomicPublishTest, StaleTemporariesGoAfterAMinuteAndNothingElseDoes) {
  // A folder that does not exist is not an error; it simply has nothing to remove.
  EXPECT_EQ(remove_stale_temporaries(dir_ / "missing", UINT64_MAX).value(), 0u);
  const fs::path old_temp = dir_ / ".0123456789abcdef.tmp";
  const fs::path young_temp = dir_ / ".fedcba9876543210.tmp";
  // None of these matches the scratch form (plain name, ".tmp" after a name, upper-case hex), so
  // they must survive however old they are.
  const fs::path others[] = {dir_ / "state.json", dir_ / "x.json.tmp", dir_ / ".ABCDEF0123456789.tmp"};
  for (const fs::path& f : others) ASSERT_TRUE(platform::write_file(f, "x"));
  ASSERT_TRUE(platform::write_file(old_temp, "cookies"));
  ASSERT_TRUE(platform::write_file(young_temp, "cookies"));
  // A folder with a scratch name must stay, because only regular files are swept.
  ASSERT_TRUE(platform::create_dirs(dir_ / ".00000000000000aa.tmp"));
  // Every entry was written last at T, but the young one a minute later.
  const auto when = fs::last_write_time(old_temp);
  for (const fs::path& f : others) fs::last_write_time(f, when);
  // The error_code overload keeps a refused folder time from throwing; the folder stays either
  // way, because it is not a regular file.
  std::error_code folder_time;  // Wine sets no folder's time
  fs::last_write_time(dir_ / ".00000000000000aa.tmp", when, folder_time);
  fs::last_write_time(young_temp, when + std::chrono::minutes(1));
  // t is T in milliseconds as the platform reports it, the same clock the sweep compares against.
  const uint64_t t = platform::file_info(old_temp)->modified_ms.value();

  // With now = t + 60000 the cutoff is exactly t, and the old file's time t is not below it: an
  // age of exactly a minute is not stale.
  EXPECT_EQ(remove_stale_temporaries(dir_, t + kStaleTemporaryAgeMs).value(), 0u);
  // With now = t + 60001 the cutoff is t + 1, so only the old file (time t) goes; the young one at
  // t + 60000 stays, giving 1.
  EXPECT_EQ(remove_stale_temporaries(dir_, t + kStaleTemporaryAgeMs + 1).value(), 1u);
  EXPECT_FALSE(fs::exists(old_temp));
  EXPECT_TRUE(fs::exists(young_temp));
  for (const fs::path& f : others) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_directory(dir_ / ".00000000000000aa.tmp"));
}

TEST_F(AtomicPublishTest, ATemporaryWhoseLastWriteIsUnknownStays) {
  const fs::path undated = dir_ / ".0123456789abcdef.tmp";
  ASSERT_TRUE(platform::write_file(undated, "cookies"));
  std::error_code set;
  // Setting the time 70 years back aims before 1970, where the platform reports no modification
  // time.
  fs::last_write_time(undated, fs::last_write_time(undated) - std::chrono::years(70), set);
  // Skips when the file system refused the time or still reports one, since then the undated case
  // cannot be produced.
  if (set || platform::file_info(undated)->modified_ms) {
    GTEST_SKIP() << "this file system keeps no time before 1970";
  }
  // With now at UINT64_MAX any dated file would be stale, so the file surviving shows that an
  // unknown time alone keeps it.
  EXPECT_EQ(remove_stale_temporaries(dir_, UINT64_MAX).value(), 0u);
  EXPECT_TRUE(fs::exists(undated));
}

}  // namespace
}  // namespace vesk
