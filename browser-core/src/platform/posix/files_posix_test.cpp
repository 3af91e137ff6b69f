// What the POSIX stand-in does with files that the Windows backend never meets (FIFOs, device
// links) and with the umask, which Windows does not have.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/file_size_limit_posix.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder as dir_. The umask is set to 022 when the fixture is
// built, keeping the previous one, and TearDown puts it back, so a test that changes the umask
// cannot affect the tests after it.
class PosixFiles : public vesk::testing::TempFolder {
 protected:
  void TearDown() override {
    ::umask(old_umask_);
    TempFolder::TearDown();
  }
  const mode_t old_umask_ = ::umask(022);
};

// lstat reports a link's own mode, not its target's. Masking with 07777 keeps the permission bits
// plus setuid, setgid and sticky, so a regular file's 0100600 becomes 0600. When lstat fails, a
// test failure is recorded and the zeroed mode, 0, is returned.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Every name is read twice, with follow_links true and then false. A FIFO without a writer would
// block a plain reading open, and /dev/zero never ends, so this test only finishes if read_file
// refuses both without waiting.
TEST_F(PosixFiles, SpecialFilesAreRefusedWithoutWaiting) {
  ASSERT_TRUE(write_file(dir_ / "real.json", "{}"));
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.json");
  fs::create_symlink(dir_ / "fifo.json", dir_ / "to-fifo.json");
  fs::create_symlink(dir_ / "real.json", dir_ / "to-real.json");

  // A zero means the read must give back "{}"; anything else is the os code the error must carry.
  // Without following, every link gives kCantResolveName, whatever it points at; when following,
  // the kind of file reached decides the result.
  const struct {
    const char* name;
    uint32_t followed;      // os code, 0 for a successful read
    uint32_t not_followed;  // with follow_links = false
  } cases[] = {
      {"real.json", 0, 0},
      {"fifo.json", kCantAccessFile, kCantAccessFile},
      {"zero.json", kCantAccessFile, kCantResolveName},
      {"to-fifo.json", kCantAccessFile, kCantResolveName},
      {"to-real.json", 0, kCantResolveName},
  };
  for (const auto& c : cases) {
    for (bool follow : {true, false}) {
      auto r = read_file(dir_ / c.name, {.follow_links = follow});
      const uint32_t want = follow ? c.followed : c.not_followed;
      if (want == 0) {
        EXPECT_EQ(r.value_or("?"), "{}") << c.name;
      } else {
        ASSERT_FALSE(r) << c.name << " follow=" << follow;
        EXPECT_EQ(r.error().os_code(), want) << c.name << " follow=" << follow;
        // The error text must end with the expected code, in the form "(os error N)".
        EXPECT_TRUE(r.error().to_string().ends_with("(os error " + std::to_string(want) + ")"));
      }
    }
  }
}

// A umask of 0 would let any requested mode through. A umask of 0277 would cut 0700 down to 0400.
// Getting 0700 and 0600 under both masks shows the modes are set explicitly. The umask goes back
// to 022 before the checks.
TEST_F(PosixFiles, CreatedFilesAndFoldersAreOwnerOnlyWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
    ::umask(mask);
    // The mask is written in decimal, so umask 0277 gives the folder "mask191".
    const fs::path top = dir_ / ("mask" + std::to_string(mask));
    ASSERT_TRUE(create_dirs(top / "a" / "b"));
    ASSERT_TRUE(write_file(top / "a" / "written", "x"));
    ASSERT_TRUE(append_file(top / "a" / "appended", "x"));
    ASSERT_TRUE(open_append_file(top / "a" / "child.log"));
    ::umask(022);
    // Every level that create_dirs made must be 0700, including the top one.
    EXPECT_EQ(mode_of(top), 0700u) << mask;
    EXPECT_EQ(mode_of(top / "a"), 0700u) << mask;
    EXPECT_EQ(mode_of(top / "a" / "b"), 0700u) << mask;
    for (const char* name : {"written", "appended", "child.log"}) {
      EXPECT_EQ(mode_of(top / "a" / name), 0600u) << name << " umask " << mask;
    }
  }

  // What exists keeps its mode: a file the user shared, a folder made elsewhere.
  ::umask(0);
  // Under umask 0, this folder and file keep exactly 0755 and 0644. Calling create_dirs on the
  // existing folder, and writing and appending to the file, must leave both modes as they were.
  const fs::path shared = dir_ / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_TRUE(create_dirs(shared));
  // A failed open returns -1, and close(-1) also fails, so this one assert catches a failure of
  // either step.
  ASSERT_EQ(::close(::open((shared / "f").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  ASSERT_TRUE(write_file(shared / "f", "new"));
  ASSERT_TRUE(append_file(shared / "f", "er"));
  EXPECT_EQ(read_file(shared / "f").value(), "newer");
  EXPECT_EQ(mode_of(shared), 0755u);
  EXPECT_EQ(mode_of(shared / "f"), 0644u);
}

// Everything that opens a file in place, creating it when missing.
const std::pair<const char*, std::function<Result<void>(const fs::path&)>> kInPlaceWriters[] = {
    {"append_file", [](const fs::path& p) { return append_file(p, "x"); }},
    {"write_file", [](const fs::path& p) { return write_file(p, "x"); }},
    {"open_append_file",
     [](const fs::path& p) -> Result<void> {
       // Only success or failure matters here. The opened value is dropped, and its error, if any,
       // is passed on as a Result<void>.
       auto opened = open_append_file(p);
       if (!opened) return fail(std::move(opened.error()));
       return {};
     }},
    {"lock_file_exclusive",
     [](const fs::path& p) -> Result<void> {
       // Same shape as open_append_file above. The lock is discarded on return, and only the
       // outcome is kept.
       auto locked = lock_file_exclusive(p, 0);
       if (!locked) return fail(std::move(locked.error()));
       return {};
     }},
};

// Every in-place writer must refuse both a dangling link and a link to an existing file, with
// kCantResolveName. Afterwards the dangling link's target must still be absent and real.log must
// still hold "mine", so no writer went through either link.
TEST_F(PosixFiles, LinksAtFilesWrittenInPlaceAreRefusedNotFollowed) {
  ASSERT_TRUE(write_file(dir_ / "real.log", "mine"));
  fs::create_symlink(dir_ / "nowhere.log", dir_ / "dangling.log");
  fs::create_symlink(dir_ / "real.log", dir_ / "to-real.log");
  for (const auto& [name, write] : kInPlaceWriters) {
    for (const char* link : {"dangling.log", "to-real.log"}) {
      auto r = write(dir_ / link);
      ASSERT_FALSE(r) << name << " " << link;
      EXPECT_EQ(r.error().os_code(), kCantResolveName) << name << " " << link;
    }
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "nowhere.log")));
  EXPECT_EQ(read_file(dir_ / "real.log").value(), "mine");
}

TEST_F(PosixFiles, FifosAtFilesWrittenInPlaceAreRefusedWithoutWaiting) {
  // One FIFO nobody reads, whose open for writing would wait for a reader, and one with a reader
  // that would take what is written.
  ASSERT_EQ(::mkfifo((dir_ / "unread.tmp").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ / "read.tmp").c_str(), 0600), 0);
  // O_NONBLOCK lets this reading open succeed while no writer has the FIFO open yet.
  const int reader = ::open((dir_ / "read.tmp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const auto& [name, write] : kInPlaceWriters) {
    for (const char* fifo : {"unread.tmp", "read.tmp"}) {
      auto r = write(dir_ / fifo);
      ASSERT_FALSE(r) << name << " " << fifo;
      EXPECT_EQ(r.error().os_code(), kCantAccessFile) << name << " " << fifo;
    }
  }
  char byte;
  // A result of 0 (no writer) or -1 (nothing to read) both mean that no byte from any writer
  // reached the reader.
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// A 0666 file, a link to another user's file, and a dangling link must each end up as a regular
// 0600 file holding the new contents. The linked file must keep "theirs", and the dangling target
// must never be created, so the entry was replaced, not written through.
TEST_F(PosixFiles, ReplacingAFileNeverGoesThroughWhatStoodThere) {
  // A file another user shared with everyone, and a link planted where the file will be.
  ::umask(0);
  ASSERT_EQ(::close(::open((dir_ / "shared.json").c_str(), O_CREAT | O_WRONLY, 0666)), 0);
  ASSERT_TRUE(write_file(dir_ / "elsewhere.json", "theirs"));
  fs::create_symlink(dir_ / "elsewhere.json", dir_ / "planted.json");
  fs::create_symlink(dir_ / "nowhere.json", dir_ / "dangling.json");
  for (const char* name : {"shared.json", "planted.json", "dangling.json"}) {
    ASSERT_TRUE(replace_file(dir_ / name, "cookies")) << name;
    EXPECT_FALSE(fs::is_symlink(dir_ / name)) << name;
    EXPECT_EQ(mode_of(dir_ / name), 0600u) << name;
    EXPECT_EQ(read_file(dir_ / name).value(), "cookies") << name;
  }
  EXPECT_EQ(read_file(dir_ / "elsewhere.json").value(), "theirs");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "nowhere.json")));
}

TEST_F(PosixFiles, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  // A file-size limit fails the write part way, as a full disk does.
  const std::string old(100, 'o');
  ASSERT_TRUE(write_file(dir_ / "state.json", old));
  ASSERT_TRUE(write_file(dir_ / "source.bin", std::string(4096, 's')));
  Result<void> replaced, copied;
  {
    // Both 4096-byte writes go past the 1024-byte limit set here, so each fails partway with
    // kFileTooLarge.
    testing::FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.set());
    replaced = replace_file(dir_ / "state.json", std::string(4096, 'n'));
    copied = platform::copy_file(dir_ / "source.bin", dir_ / "state.json");
  }

  for (const Result<void>& outcome : {replaced, copied}) {
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().os_code(), kFileTooLarge) << outcome.error().to_string();
  }
  EXPECT_EQ(read_file(dir_ / "state.json").value(), old);
  std::vector<std::string> left;
  // Only the two files the test made may remain, so neither failed call left a temporary file
  // behind.
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"source.bin", "state.json"}));
}

}  // namespace
}  // namespace vesk::platform
