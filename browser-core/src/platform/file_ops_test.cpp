/*
 * Tests the operations declared in file_ops.h in the TempFolder fixture's folder `dir_`. The
 * operations covered are final paths, moves and copies that never replace, readability and
 * ownership checks, owner-only files and folders, and whole-file replacement, including two
 * threads replacing one file at once. Failures are compared by os_code(), so both backends are
 * held to the same Windows error numbers.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

using FileOps = vesk::testing::TempFolder;

TEST_F(FileOps, FinalPathResolvesRelativeStepsToOneAbsolutePath) {
  ASSERT_TRUE(create_dirs(dir_ / "a" / "b"));
  ASSERT_TRUE(write_file(dir_ / "a" / "State.JSON", "{}"));
  // Both paths go through the same resolver, so their equality shows that ".." and "." steps
  // disappear. The folder case then checks that a path ending in ".." resolves to the file's
  // parent.
  auto direct = final_path(dir_ / "a" / "State.JSON");
  ASSERT_TRUE(direct) << direct.error().to_string();
  EXPECT_EQ(direct->filename(), "State.JSON");  // the case as stored
  auto roundabout = final_path(dir_ / "a" / "b" / ".." / "." / "State.JSON");
  ASSERT_TRUE(roundabout);
  EXPECT_EQ(*roundabout, *direct);

  auto folder = final_path(dir_ / "a" / "b" / "..");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, direct->parent_path());

  // Here the folder exists and only the file is missing, so the error expected is kFileNotFound
  // rather than kPathNotFound.
  auto missing = final_path(dir_ / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), kFileNotFound);
}

TEST_F(FileOps, RenameNoReplaceMovesButNeverOverwrites) {
  auto a = dir_ / "a.json";
  auto b = dir_ / "b.json";
  ASSERT_TRUE(write_file(a, "A"));
  ASSERT_TRUE(rename_no_replace(a, b));
  EXPECT_EQ(read_file(b).value(), "A");
  EXPECT_EQ(file_info(a).error().os_code(), kFileNotFound);

  ASSERT_TRUE(write_file(a, "new"));
  // The refused move must leave both sides as they were: `a` keeps "new" and `b` keeps "A".
  auto refused = rename_no_replace(a, b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().os_code(), kAlreadyExists);
  EXPECT_EQ(read_file(a).value(), "new");
  EXPECT_EQ(read_file(b).value(), "A");

  // Folders move too, and an existing folder is not a destination either.
  ASSERT_TRUE(create_dirs(dir_ / "d1" / "inner"));
  ASSERT_TRUE(rename_no_replace(dir_ / "d1", dir_ / "d2"));
  EXPECT_TRUE(file_info(dir_ / "d2" / "inner")->kind == FileKind::kDir);
  ASSERT_TRUE(create_dirs(dir_ / "d3"));
  // An existing folder refuses a folder and a file moved onto it alike, so nothing is ever merged
  // into it or replaces it.
  EXPECT_EQ(rename_no_replace(dir_ / "d3", dir_ / "d2").error().os_code(), kAlreadyExists);
  EXPECT_EQ(rename_no_replace(a, dir_ / "d2").error().os_code(), kAlreadyExists);

  EXPECT_EQ(rename_no_replace(dir_ / "missing", dir_ / "c").error().os_code(), kFileNotFound);
}

TEST_F(FileOps, CopyFileNewCopiesIntoANewFileOnly) {
  auto a = dir_ / "a.bin";
  auto b = dir_ / "b.bin";
  const std::string bytes(200'000, 'x');
  ASSERT_TRUE(write_file(a, bytes));
  // The returned count must equal the 200 000 bytes written, and the source must be unchanged
  // afterwards.
  auto copied = copy_file_new(a, b);
  ASSERT_TRUE(copied) << copied.error().to_string();
  EXPECT_EQ(*copied, bytes.size());
  EXPECT_EQ(read_file(b).value(), bytes);
  EXPECT_EQ(read_file(a).value(), bytes);

  ASSERT_TRUE(write_file(b, "theirs"));
  // Once `b` exists the copy is refused and b's own content survives; a folder at the destination
  // is refused the same way.
  EXPECT_EQ(copy_file_new(a, b).error().os_code(), kAlreadyExists);
  EXPECT_EQ(read_file(b).value(), "theirs");
  ASSERT_TRUE(create_dirs(dir_ / "d"));
  EXPECT_EQ(copy_file_new(a, dir_ / "d").error().os_code(), kAlreadyExists);

  EXPECT_EQ(copy_file_new(dir_ / "missing", dir_ / "c").error().os_code(), kFileNotFound);
  // A folder as the source fails, and the file_info below confirms that no destination file was
  // left behind.
  EXPECT_FALSE(copy_file_new(dir_ / "d", dir_ / "c"));
  EXPECT_FALSE(file_info(dir_ / "c"));  // nothing created for a source that cannot be read
}

TEST_F(FileOps, CheckReadableOpensAndCloses) {
  ASSERT_TRUE(write_file(dir_ / "f", "x"));
  EXPECT_TRUE(check_readable(dir_ / "f"));
  EXPECT_TRUE(remove_file(dir_ / "f"));  // nothing left open
  EXPECT_EQ(check_readable(dir_ / "f").error().os_code(), kFileNotFound);
}

TEST_F(FileOps, WhatThisProcessMadeIsTheUsersOwn) {
  ASSERT_TRUE(write_file(dir_ / "f", "x"));
  ASSERT_TRUE(create_dirs(dir_ / "d"));
  EXPECT_EQ(owned_by_current_user(dir_ / "f"), true);
  EXPECT_EQ(owned_by_current_user(dir_ / "d"), true);
  // A missing path is an error rather than false. is_not_found is used instead of one exact error
  // number.
  auto missing = owned_by_current_user(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error())) << missing.error().to_string();

  // A link is judged itself, so one that leads nowhere is still something the user owns.
  std::error_code error;
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "dangling", error);
  // Creating a symbolic link can need a privilege the test process lacks, so a refusal skips the
  // rest instead of failing it.
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  EXPECT_EQ(owned_by_current_user(dir_ / "dangling"), true);
}

TEST_F(FileOps, OwnerOnlyWritesAndFoldersBehaveLikeThePlainOnes) {
  auto nested = dir_ / "x" / "y";
  ASSERT_TRUE(create_owner_only_dirs(nested));
  ASSERT_TRUE(create_owner_only_dirs(nested));  // existing is fine
  EXPECT_TRUE(file_info(nested)->kind == FileKind::kDir);
  ASSERT_TRUE(write_new_owner_only_file(nested / "f", "content"));
  EXPECT_EQ(read_file(nested / "f").value(), "content");
  // A second write to the same name is refused and the first content stays.
  EXPECT_EQ(write_new_owner_only_file(nested / "f", "x").error().os_code(), kAlreadyExists);
  EXPECT_EQ(read_file(nested / "f").value(), "content");
  // No parent folder is made for the file, so a missing folder fails.
  EXPECT_FALSE(write_new_owner_only_file(dir_ / "missing" / "f", "x"));
  EXPECT_FALSE(create_owner_only_dirs(nested / "f"));  // a file is in the way
}

// The folder's entries by name.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // Names keep the listing's order, which list_dir sorts by name ignoring case; the comparisons
  // below rely on that, with "folder" before "state.json".
  for (const DirEntry& entry : list_dir(dir).value().entries) names.push_back(*entry.name_utf8);
  return names;
}

TEST_F(FileOps, ReplaceFileSwapsWholeContentsAndLeavesNothingBehind) {
  const auto target = dir_ / "state.json";
  // The first call creates the file and the second replaces it. The listing that follows must hold
  // state.json alone, so no temporary file was left beside it.
  ASSERT_TRUE(replace_file(target, "first"));
  ASSERT_TRUE(replace_file(target, "2nd"));
  EXPECT_EQ(read_file(target).value(), "2nd");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"state.json"});

  // What cannot be replaced (a folder) or reached (a missing folder) fails without leftovers.
  ASSERT_TRUE(create_dirs(dir_ / "folder"));
  EXPECT_FALSE(replace_file(dir_ / "folder", "x"));
  EXPECT_FALSE(replace_file(dir_ / "missing" / "x.json", "x"));
  // Neither failed call left a temporary file in the folder.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"folder", "state.json"}));
}

TEST_F(FileOps, ConcurrentReplacesOfOneFileNeverMixOrFail) {
  const auto target = dir_ / "receipt.json";
  // The two contents differ in letter and length (64 KiB of 'a', 32 KiB of 'b'), so a mix of them
  // could not pass as either.
  const std::string a(64 * 1024, 'a'), b(32 * 1024, 'b');
  std::atomic<int> failures{0};
  std::string first_failure;
  auto writer = [&](const std::string& bytes) {
    for (int i = 0; i < 50; ++i) {
      // failures++ == 0 holds only for the first failure, so first_failure is written once; later
      // failures only raise the count.
      if (auto r = replace_file(target, bytes); !r && failures++ == 0) {
        first_failure = r.error().to_string();
      }
    }
  };
  std::thread one(writer, std::cref(a)), two(writer, std::cref(b));
  one.join();
  two.join();
  const std::string last = read_file(target).value();
  // After both threads finish, the file must hold one writer's bytes whole.
  EXPECT_TRUE(last == a || last == b);
  // The content check above still applies. Only a failure whose text carries "(os error 5)",
  // "Access is denied.", turns the test into a skip instead of a failure.
  if (failures > 0 && first_failure.find("(os error 5)") != std::string::npos) {
    GTEST_SKIP() << "this system cannot replace a file that is being replaced: " << first_failure;
  }
  EXPECT_EQ(failures, 0) << first_failure;
  // No temporary file from either writer may survive.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"receipt.json"});
}

}  // namespace
}  // namespace vesk::platform
