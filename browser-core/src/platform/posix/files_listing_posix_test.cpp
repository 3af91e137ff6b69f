// Links, special files, odd names and old times as a walk that deletes must see them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// dir_ gets mode 0700 back first, so a test that left it at 0400 or 0300 can still have its
// contents removed.
class FilesPosix : public testing::TempFolder {
 protected:
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    TempFolder::TearDown();
  }
};

TEST_F(FilesPosix, ListingNeverFollowsLinks) {
  // "outside" is what the links point to; a walk must leave it alone.
  ASSERT_TRUE(create_dirs(dir_ / "outside"));
  ASSERT_TRUE(write_file(dir_ / "outside" / "keep.txt", "keep"));
  const fs::path walked = dir_ / "walked";
  ASSERT_TRUE(create_dirs(walked / "sub"));
  ASSERT_TRUE(write_file(walked / "file", "x"));
  ASSERT_EQ(::symlink((dir_ / "outside").c_str(), (walked / "to-dir").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "outside" / "keep.txt").c_str(), (walked / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), (walked / "dangling").c_str()), 0);
  // A FIFO, which list_dir must report without opening it.
  ASSERT_EQ(::mkfifo((walked / "fifo").c_str(), 0600), 0);

  auto listing = list_dir(walked);
  ASSERT_TRUE(listing) << listing.error().to_string();
  EXPECT_FALSE(listing->entry_error);
  struct Seen {
    FileKind kind;
    bool is_link;
  };
  std::map<std::string, Seen> seen;
  for (const DirEntry& e : listing->entries) seen[e.name_utf8.value()] = {e.kind, e.is_link};
  // Every link is kOther with is_link set, whether it points to a folder, a file or nothing, since
  // entries are stat'ed without following; the FIFO is kOther without the flag.
  const std::map<std::string, std::pair<FileKind, bool>> want = {
      {"dangling", {FileKind::kOther, true}}, {"fifo", {FileKind::kOther, false}},
      {"file", {FileKind::kFile, false}},     {"sub", {FileKind::kDir, false}},
      {"to-dir", {FileKind::kOther, true}},   {"to-file", {FileKind::kOther, true}},
  };
  // Equal sizes also show that "." and ".." are left out.
  ASSERT_EQ(seen.size(), want.size());
  for (const auto& [name, kind_link] : want) {
    EXPECT_EQ(seen[name].kind, kind_link.first) << name;
    EXPECT_EQ(seen[name].is_link, kind_link.second) << name;
  }

  // file_info follows a link unless told not to; a dangling one exists only as itself.
  EXPECT_EQ(file_info(walked / "to-dir")->kind, FileKind::kDir);
  // Followed, the result describes the target folder, so is_link is false.
  EXPECT_FALSE(file_info(walked / "to-dir")->is_link);
  EXPECT_TRUE(file_info(walked / "to-dir", Links::kNoFollow)->is_link);
  // Followed, a dangling link is its missing target: ENOENT, mapped to kFileNotFound.
  EXPECT_EQ(file_info(walked / "dangling").error().os_code(), kFileNotFound);
  EXPECT_TRUE(file_info(walked / "dangling", Links::kNoFollow)->is_link);
  EXPECT_EQ(file_info(walked / "fifo")->kind, FileKind::kOther);
}

TEST_F(FilesPosix, NameThatIsNotUnicodeStaysUsableAsAPath) {
  // A 0xFF byte is never valid UTF-8.
  ASSERT_TRUE(write_file(dir_ / "bad\xff.txt", "content"));
  auto listing = list_dir(dir_);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->entries.size(), 1u);
  const DirEntry& bad = listing->entries[0];
  EXPECT_EQ(bad.path.filename().native(), "bad\xff.txt");
  // There is no UTF-8 name, yet the raw path still reads the file.
  EXPECT_FALSE(bad.name_utf8);
  EXPECT_EQ(read_file(bad.path).value_or(""), "content");
}

TEST_F(FilesPosix, WriteTimeBeforeTheEpochIsNone) {
  const fs::path old = dir_ / "old.txt";
  ASSERT_TRUE(write_file(old, "x"));
  // Access and modification times one day before the epoch; the negative seconds leave modified_ms
  // empty.
  const struct timespec times[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  EXPECT_FALSE(file_info(old)->modified_ms);
  auto listing = list_dir(dir_);
  ASSERT_TRUE(listing);
  // The only entry, so index 0 is the file just written.
  EXPECT_EQ(listing->entries[0].name_utf8, "old.txt");
  EXPECT_FALSE(listing->entries[0].modified_ms);
}

TEST_F(FilesPosix, UnreadableEntriesAreTellableFromAnUnopenableListing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder regardless of its mode";
  ASSERT_TRUE(write_file(dir_ / "entry", ""));
  // Without search permission readdir still returns "entry" but fstatat on it fails with EACCES,
  // so the entry is skipped, its error is kept in entry_error, and the listing itself succeeds.
  ASSERT_EQ(::chmod(dir_.c_str(), 0400), 0);  // names readable, entries not
  auto listing = list_dir(dir_);
  ASSERT_TRUE(listing) << listing.error().to_string();
  ASSERT_TRUE(listing->entry_error);
  EXPECT_EQ(listing->entry_error->os_code(), kAccessDenied);
  EXPECT_TRUE(listing->entries.empty());

  ASSERT_EQ(::chmod(dir_.c_str(), 0300), 0);  // the listing itself cannot be opened
  // EACCES maps to kAccessDenied here too, so only whether the listing succeeded tells the two
  // cases apart.
  EXPECT_EQ(list_dir(dir_).error().os_code(), kAccessDenied);
}

TEST_F(FilesPosix, CurrentFolderThatWasRemovedIsAnOsError) {
  // Saved so the test can leave the removed folder afterwards.
  const fs::path before = current_dir().value();
  ASSERT_TRUE(create_dirs(dir_ / "gone"));
  ASSERT_EQ(::chdir((dir_ / "gone").c_str()), 0);
  // The process now sits in a folder with no path, and getcwd fails with ENOENT.
  ASSERT_EQ(::rmdir((dir_ / "gone").c_str()), 0);
  auto cwd = current_dir();
  // Back to the saved folder before any assertion can end the test.
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_FALSE(cwd);
  // ENOENT goes through os_error, so the text is the table's rather than strerror's, followed by
  // the code 2.
  EXPECT_EQ(cwd.error().to_string(), "The system cannot find the file specified. (os error 2)");
}

}  // namespace
}  // namespace vesk::platform
