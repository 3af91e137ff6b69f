/*
 * Tests open_state_file, canonical_path_text, the size limit and write_state_file against real
 * files in a temporary folder that the fixture also makes the working directory, so relative paths
 * such as "Dir/State.JSON" resolve inside it. Each test writes its inputs through the platform
 * helpers, calls the state file functions, and compares either the loaded fields or the exact
 * error text, which ends with the system's own message after the path as it was given.
 */
#include "state_file/state_file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/temp_home.h"
#include "text/ascii.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

const std::string kValidText =
    R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":7,)"
    R"("source":{"url":"https://a.example/p?q=1","origin":"https://a.example"},"cookies":[{"x":1}]})";

// A fresh folder that is also the working directory while the test runs.
class StateFileIo : public testing::TempHome {
 protected:
  // TempHome::SetUp must run first so that local_app_data exists before it becomes the working
  // directory.
  void SetUp() override {
    TempHome::SetUp();
    saved_cwd_ = fs::current_path();
    fs::current_path(local_app_data());
  }
  // The old working directory is restored before TempHome::TearDown, so the process has left the
  // folder before that teardown runs.
  void TearDown() override {
    fs::current_path(saved_cwd_);
    TempHome::TearDown();
  }
  // For files the test has just written; the bytes come back as stored.
  static std::string read(const fs::path& p) { return platform::read_file(p).value(); }

 private:
  fs::path saved_cwd_;
};

TEST_F(StateFileIo, OpenReadsDigestsAndNamesTheFile) {
  ASSERT_TRUE(platform::create_dirs(local_app_data() / "Dir"));
  ASSERT_TRUE(platform::write_file(local_app_data() / "Dir" / "State.JSON", kValidText));
  auto loaded = open_state_file("Dir/State.JSON");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->bytes, kValidText.size());
  EXPECT_EQ(loaded->sha256, platform::sha256_hex(kValidText));
  EXPECT_EQ(loaded->file.source.url, "https://a.example/p");
  EXPECT_EQ(loaded->file.cookies.size(), 1u);
  // The dotted spelling names the same file, so it must give the same canonical text; "x" only
  // names the path in messages.
  EXPECT_EQ(loaded->canonicalPath, canonical_path_text("Dir/../Dir/./State.JSON", "x").value());

  struct Case {
    std::string path;
    std::string expected;
  };
  // A missing file fails at the metadata step with the system's message. A folder is refused as
  // not a file, with or without a trailing slash, and the message repeats the path exactly as
  // given.
  const Case failures[] = {
      {"missing.json",
       "invalid_args: failed to read state file missing.json: The system cannot find the file "
       "specified. (os error 2)"},
      {"Dir", "invalid_args: state file path is not a file: Dir"},
      {"Dir/", "invalid_args: state file path is not a file: Dir/"},
  };
  for (const Case& c : failures) {
    auto r = open_state_file(c.path);
    // Mapping success to "ok" makes a path that wrongly opens show up as a mismatched string.
    EXPECT_EQ(r ? "ok" : r.error().to_string(), c.expected) << c.path;
  }
}

TEST_F(StateFileIo, CanonicalPathTextIsOneLowerCaseTextPerFile) {
  ASSERT_TRUE(platform::create_dirs(local_app_data() / "Work"));
  ASSERT_TRUE(platform::write_file(local_app_data() / "Work" / "State.JSON", "{}"));
  // The relative spelling with ".." and the absolute path of the same file must give one text.
  auto text = canonical_path_text(fs::path("Work") / ".." / "Work" / "State.JSON", "shown");
  ASSERT_TRUE(text) << text.error().to_string();
  EXPECT_EQ(canonical_path_text(local_app_data() / "Work" / "State.JSON", "shown").value(), *text);

  // Windows reports the open file's extended-length path; the POSIX stand-in its real path.
  std::string folder = platform::path_to_utf8(local_app_data());
  // A second character of ':' marks a drive-letter path such as "C:\..."; the expected text is
  // then "//?/" plus the lowered folder, otherwise the folder's resolved real path with no prefix.
  const bool drive_form = folder.size() > 2 && folder[1] == ':';
  if (!drive_form) folder = fs::canonical(local_app_data()).string();
  std::replace(folder.begin(), folder.end(), '\\', '/');
  EXPECT_EQ(*text, (drive_form ? "//?/" : "") + ascii_lower(folder) + "/work/state.json");
  if (drive_form) {
    // Wine's temporary folder lies on drive C:.
    EXPECT_EQ(text->rfind("//?/c:/", 0), 0u) << *text;
  }
  // Neither an uppercase ASCII letter nor a backslash may remain.
  EXPECT_EQ(text->find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ\\"), std::string::npos) << *text;

  // A file that does not exist cannot be canonicalized, and the error names it by the shown text.
  auto missing = canonical_path_text("Work/none.json", "Work/none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "invalid_args: failed to canonicalize Work/none.json: The system cannot find the file "
            "specified. (os error 2)");
}

TEST_F(StateFileIo, SizeLimitIsExactlyFiftyMebibytesAndCheckedBeforeReading) {
  std::string content = kValidText;
  // Trailing white space is accepted after the record, so a file padded to exactly
  // MAX_STATE_FILE_BYTES still opens: the limit is inclusive.
  content.resize(MAX_STATE_FILE_BYTES, ' ');  // white space may follow the record
  ASSERT_TRUE(platform::write_file(local_app_data() / "big.json", content));
  auto at_limit = open_state_file("big.json");
  ASSERT_TRUE(at_limit) << at_limit.error().to_string();
  EXPECT_EQ(at_limit->bytes, MAX_STATE_FILE_BYTES);

  // One more byte, 52428801 in all, is refused, and the message carries the actual size.
  content.push_back(' ');
  ASSERT_TRUE(platform::write_file(local_app_data() / "big.json", content));
  auto over = open_state_file("big.json");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(),
            "invalid_args: state file is too large (52428801 bytes); maximum supported size is "
            "52428800 bytes");
}

TEST_F(StateFileIo, WriteCreatesParentsAndReplacesInPlace) {
  auto loaded = load_state_file_bytes(kValidText, "c", "x");
  ASSERT_TRUE(loaded);
  ActiveOriginStateFile file = loaded->file;
  // A query and fragment are put back on purpose; the write must drop them.
  file.source.url = "https://a.example/p?token=1#f";  // written in its display form

  auto written = write_state_file(".vesk-state/sub/s.json", file);
  ASSERT_TRUE(written) << written.error().to_string();
  const std::string bytes = read(local_app_data() / ".vesk-state" / "sub" / "s.json");
  EXPECT_EQ(*written, bytes.size());
  // The pretty form ends at its closing brace with no newline after it.
  EXPECT_EQ(bytes.back(), '}');
  EXPECT_NE(bytes.find("\"url\": \"https://a.example/p\""), std::string::npos);
  auto reopened = open_state_file(".vesk-state/sub/s.json");
  ASSERT_TRUE(reopened);
  // Reopening and pretty-printing reproduces the stored bytes, so a write and a read round-trip.
  EXPECT_EQ(state_file_pretty_json(reopened->file), bytes);

  // No folder part: the working directory; an existing file is replaced.
  ASSERT_TRUE(platform::write_file(local_app_data() / "x.json", std::string(5000, 'x')));
  ASSERT_TRUE(write_state_file("x.json", file));
  // The 5000-byte file is replaced whole: no tail of the old content survives.
  EXPECT_EQ(read(local_app_data() / "x.json"), bytes);

  // An invalid record leaves nothing behind, not even the folders.
  file.source.origin = "https://b.example";
  // An origin mismatch fails validation, which comes before any folder is created.
  auto invalid = write_state_file("new-dir/y.json", file);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().to_string(), "invalid_args: state file source.origin must match source.url");
  EXPECT_FALSE(platform::file_info(local_app_data() / "new-dir"));
}

TEST_F(StateFileIo, WriteFailuresNameThePath) {
  auto loaded = load_state_file_bytes(kValidText, "c", "x");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(platform::write_file(local_app_data() / "plain", ""));
  auto under_file = write_state_file("plain/s.json", loaded->file);
  ASSERT_FALSE(under_file);
  // A plain file where a parent folder is needed makes folder creation fail; the first entry of
  // the error chain names that parent.
  EXPECT_EQ(under_file.error().chain().front(), "failed to create plain");
  ASSERT_TRUE(platform::create_dirs(local_app_data() / "folder.json"));
  auto onto_folder = write_state_file("folder.json", loaded->file);
  ASSERT_FALSE(onto_folder);
  // A folder at the target path makes the final move fail, reported as a write of the path with
  // the system's access-denied message.
  EXPECT_EQ(onto_folder.error().to_string(), "failed to write folder.json: Access is denied. (os error 5)");
}

}  // namespace
}  // namespace vesk
