/*
 * Tests the basic file calls of platform.h in the TempFolder fixture's folder. The calls covered
 * are writing, reading, replacing and removing files, moves while another thread reads, copies,
 * folder handling, bounded reads and appends, listing order and the working folder. Errors are
 * compared by os_code(), the Windows numbers both backends report.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

using Files = testing::TempFolder;

TEST_F(Files, WriteReadReplaceRemove) {
  auto a = dir_ / "a.txt";
  auto b = dir_ / "b.txt";
  // The explicit length 20 keeps the embedded '\0' and the "binary" after it: 5+1+5+2+1+6 bytes;
  // the char* constructor alone would stop at the null.
  std::string bytes("line1\nline2\r\n\0binary", 20);
  ASSERT_TRUE(write_file(a, bytes));
  EXPECT_EQ(read_file(a).value(), bytes);  // no newline translation either way
  ASSERT_TRUE(write_file(a, "short"));     // truncates
  EXPECT_EQ(read_file(a).value(), "short");

  ASSERT_TRUE(write_file(b, "old"));
  // rename_replace moves `a` over the existing `b`, so `b` gets "short" and reading `a` afterwards
  // fails.
  ASSERT_TRUE(rename_replace(a, b));
  EXPECT_EQ(read_file(b).value(), "short");
  EXPECT_EQ(read_file(a).error().os_code(), kFileNotFound);

  auto info = file_info(b);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, FileKind::kFile);
  EXPECT_FALSE(info->is_link);
  EXPECT_EQ(info->size, 5u);
  ASSERT_TRUE(info->modified_ms);
  // The modification time need only lie within 60 000 ms of the wall clock.
  EXPECT_NEAR(static_cast<double>(*info->modified_ms), static_cast<double>(wall_clock_ms()),
              60000.0);

  ASSERT_TRUE(remove_file(b));
  // A second removal is an error (kFileNotFound), not a quiet success.
  EXPECT_EQ(remove_file(b).error().os_code(), kFileNotFound);
  EXPECT_EQ(file_info(b).error().os_code(), kFileNotFound);
}

TEST_F(Files, RenameReplaceWhileAnotherThreadReads) {
  // Readers share read, write and delete access, so a writer can replace the file under them and
  // a reader always sees one whole version.
  auto target = dir_ / "state.json";
  auto tmp = dir_ / "state.json.tmp";
  const std::string v1(4096, '1'), v2(8192, '2');
  ASSERT_TRUE(write_file(target, v1));
  std::atomic<bool> stop{false};
  std::atomic<int> bad_reads{0};
  std::string first_error;
  std::thread reader([&] {
    while (!stop) {
      auto r = read_file(target);
      if (!r || (*r != v1 && *r != v2)) {
        if (bad_reads++ == 0) first_error = r ? "torn read" : r.error().to_string();
      }
    }
  });
  std::optional<Error> rename_error;
  // The loop stops at the first failed move so that its error is kept for the skip decision below.
  for (int i = 0; i < 100 && !rename_error; ++i) {
    // Each round writes the next version to the temporary file and moves it over the target, v2
    // for even i and v1 for odd i. Meanwhile the reader checks that every read is one of the two
    // whole versions.
    ASSERT_TRUE(write_file(tmp, i % 2 ? v1 : v2));
    if (auto r = rename_replace(tmp, target); !r) rename_error = r.error();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0) << first_error;
  // Torn reads fail the test in every case; only an access-denied move turns the rest into a skip.
  if (rename_error && rename_error->os_code() == kAccessDenied) {
    GTEST_SKIP() << "this system cannot replace a file that is open elsewhere (Windows before "
                    "POSIX rename semantics, or Wine): "
                 << rename_error->to_string();
  }
  EXPECT_FALSE(rename_error) << rename_error->to_string();
}

TEST_F(Files, CopyReplacesAndRefusesWhatIsNoFile) {
  const auto from = dir_ / "from.bin";
  const auto to = dir_ / "to.bin";
  // The leading '\0', '\r', '\n' check that the copy is byte for byte. The longer old destination
  // shows that the copy truncates, since its tail would otherwise survive.
  const std::string bytes = std::string("\0\r\n", 3) + std::string(200000, 'x');
  ASSERT_TRUE(write_file(from, bytes));
  ASSERT_TRUE(write_file(to, "an older and longer copy that must not survive"));
  ASSERT_TRUE(platform::copy_file(from, to));
  EXPECT_EQ(read_file(to).value(), bytes);
  EXPECT_EQ(read_file(from).value(), bytes);

  EXPECT_EQ(platform::copy_file(dir_ / "missing", to).error().os_code(), kFileNotFound);
  // The folder as source is refused, and `to` still holds the bytes of the last good copy.
  EXPECT_FALSE(platform::copy_file(dir_, to));
  EXPECT_EQ(read_file(to).value(), bytes);
}

TEST_F(Files, FoldersAreNotFiles) {
  auto nested = dir_ / "x" / "y" / "z";
  ASSERT_TRUE(create_dirs(nested));
  ASSERT_TRUE(create_dirs(nested));  // existing is fine
  // A real folder reports the same with and without following links: kind kDir, no link and size
  // 0.
  for (Links links : {Links::kFollow, Links::kNoFollow}) {
    auto info = file_info(nested, links);
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_EQ(info->kind, FileKind::kDir);
    EXPECT_FALSE(info->is_link);
    EXPECT_EQ(info->size, 0u);
  }

  // A folder is neither removed nor read as a file. Both calls fail with kAccessDenied and the
  // folder stays.
  EXPECT_EQ(remove_file(nested).error().os_code(), kAccessDenied);
  EXPECT_TRUE(file_info(nested).has_value());
  EXPECT_EQ(read_file(nested).error().os_code(), kAccessDenied);

  ASSERT_TRUE(write_file(dir_ / "file", "x"));
  EXPECT_FALSE(create_dirs(dir_ / "file"));
  // Cannot open the listing: an error, not an empty listing.
  const uint32_t missing = list_dir(dir_ / "missing").error().os_code();
  EXPECT_TRUE(missing == kFileNotFound || missing == kPathNotFound) << missing;
  EXPECT_FALSE(list_dir(dir_ / "file"));
}

TEST_F(Files, ReadsAreBoundedAndAppendsCreate) {
  const auto file = dir_ / "ten";
  ASSERT_TRUE(write_file(file, "0123456789"));
  // The limit is inclusive: the 10-byte file reads with max_bytes 10 and fails with kFileTooLarge
  // at 9.
  EXPECT_EQ(read_file(file, {.max_bytes = 10}).value(), "0123456789");
  auto big = read_file(file, {.max_bytes = 9});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().os_code(), kFileTooLarge);
  // The error text ends with the number in the form to_string prints.
  EXPECT_TRUE(big.error().to_string().ends_with(" (os error 223)")) << big.error().to_string();
  EXPECT_EQ(read_file(dir_ / "missing", {.follow_links = false}).error().os_code(), kFileNotFound);

  const auto log = dir_ / "sub.log";
  // The first append creates the file and the second adds to its end.
  ASSERT_TRUE(append_file(log, "a\n"));
  ASSERT_TRUE(append_file(log, "b\n"));
  EXPECT_EQ(read_file(log).value(), "a\nb\n");
  EXPECT_FALSE(append_file(dir_ / "missing" / "x.log", "a"));  // no folder is made
}

TEST_F(Files, ListIsInNameOrderIgnoringCase) {
  for (const char* name : {"b.json", "A.json", "c", "a_b", "Z.txt", "aB"}) {
    ASSERT_TRUE(write_file(dir_ / name, ""));
  }
  ASSERT_TRUE(create_dirs(dir_ / "sub"));
  auto listing = list_dir(dir_);
  ASSERT_TRUE(listing) << listing.error().to_string();
  EXPECT_FALSE(listing->entry_error);
  std::vector<std::string> names;
  for (const DirEntry& e : listing->entries) {
    names.push_back(path_to_utf8(e.path.filename()));
    EXPECT_EQ(e.name_utf8, names.back());
    EXPECT_EQ(e.path.parent_path(), dir_);
    EXPECT_EQ(e.kind, names.back() == "sub" ? FileKind::kDir : FileKind::kFile);
    EXPECT_FALSE(e.is_link);
    // The listing's own time and size agree with the entry's metadata.
    auto info = file_info(e.path, Links::kNoFollow);
    ASSERT_TRUE(info);
    EXPECT_EQ(e.modified_ms, info->modified_ms);
    EXPECT_EQ(e.size, info->size);
  }
  // Case is folded upward: "aB" precedes "a_b" because 'B' (0x42) sorts below '_' (0x5F), where
  // 'b' (0x62) would not. "A.json" precedes "aB" because '.' is below 'B'.
  EXPECT_EQ(names, (std::vector<std::string>{"A.json", "aB", "a_b", "b.json", "c", "sub", "Z.txt"}));
}

TEST_F(Files, CurrentDirIsTheProcessWorkingFolder) {
  auto cwd = current_dir();
  ASSERT_TRUE(cwd) << cwd.error().to_string();
  // current_dir must agree with std::filesystem::current_path and be absolute.
  EXPECT_EQ(*cwd, std::filesystem::current_path());
  EXPECT_TRUE(cwd->is_absolute());
}

}  // namespace
}  // namespace vesk::platform
