/*
 * Exercises display-URL redaction and finalising a staged download for both staging origins, using
 * real files under a temporary home. The cases cover moving into a new folder, leaving the file in
 * place without a destination, and refusing files that are outside the downloads folder, linked,
 * missing or folders. They also cover a file staged only after finalising began, the copy fallback
 * across file systems, and destinations that exist or appear while waiting. Helpers in the fixture
 * stage files whole and read them back for comparison.
 */
#include "download/finalize_download.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A 300 ms deadline polled every 50 ms, for failures that are retried until the deadline. This
// keeps those cases short while still giving several tries.
constexpr FinalizeWaits kShortWaits{300, 50};
constexpr StagingOrigin kManaged = StagingOrigin::kManagedProfile;
constexpr StagingOrigin kOwn = StagingOrigin::kUsersFirefox;

// The cases show query and fragment removed, masked path segments, a text without "://" left
// whole, and a text that is only a query becoming none.
TEST(DownloadDisplayUrl, RedactedWithoutQueryOrSecretSegments) {
  const struct {
    std::string_view url;
    std::optional<std::string> want;
  } cases[] = {
      {"https://files.test/a/token123/report.pdf?sig=1#x", "https://files.test/a/[REDACTED]/report.pdf"},
      {"https://files.test/Session-1/", "https://files.test/[REDACTED]/"},
      {"https://files.test", "https://files.test"},
      {"https://files.test/plain/file.zip", "https://files.test/plain/file.zip"},
      {"blob:token/abc", "blob:token/abc"},
      {"?only=query", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(download_display_url(c.url), c.want) << c.url;
}

class FinalizeDownload : public testing::TempHome {
 protected:
  // The folder lies under the data directory's "downloads", so a managed profile's file staged
  // here passes the inside-the-folder check.
  fs::path staging() const { return data() / "downloads" / "Default"; }
  // Puts a file in the staging folder at once (written aside, then renamed into place).
  std::string stage(const std::string& name, const std::string& bytes) const {
    // The file is written under a ".part" name and then renamed, so a poller never sees it half
    // written.
    EXPECT_TRUE(platform::create_dirs(staging()));
    EXPECT_TRUE(platform::write_file(staging() / (name + ".part"), bytes));
    EXPECT_TRUE(platform::rename_replace(staging() / (name + ".part"), staging() / name));
    return shown(staging() / name);
  }
  std::string shown(const fs::path& path) const { return platform::path_to_utf8(path); }
  std::string contents(const fs::path& path) const {
    auto bytes = platform::read_file(path);
    // "<missing>" stands for a file that cannot be read, so a comparison fails with readable
    // output instead of an error.
    return bytes ? *bytes : "<missing>";
  }
};

// The destination's two folders do not exist yet; the destination check creates them before the
// move. With no "state" the result says "complete", and "%PDF-1" gives 6 bytes.
TEST_F(FinalizeDownload, ReplyMovesTheStagedFileIntoANewFolder) {
  const std::string staged = stage("report.pdf", "%PDF-1");
  const fs::path dest = work() / "out" / "nested" / "report.pdf";
  const json reply = {{"stagedPath", staged},
                      {"downloadId", 7},
                      {"url", "https://files.test/a/token123/report.pdf?sig=1"}};
  auto result = finalize_download_reply(reply, shown(dest), kManaged);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(*result, json({{"bytes", 6},
                           {"displayUrl", "https://files.test/a/[REDACTED]/report.pdf"},
                           {"downloadId", 7},
                           {"path", shown(dest)},
                           {"stagedPath", staged},
                           {"state", "complete"},
                           {"text", "Downloaded to " + shown(dest) + " (6 byte(s); staged at " +
                                        staged + ")"}}));
  EXPECT_EQ(contents(dest), "%PDF-1");
  // After the move, the staged file must be gone.
  EXPECT_FALSE(platform::file_info(staging() / "report.pdf"));
}

// "url" is a number here, so "displayUrl" is used instead. "downloadId" becomes null when it is
// absent.
TEST_F(FinalizeDownload, WithoutDestinationTheFileStays) {
  const std::string staged = stage("a.zip", "zip");
  const json reply = {{"stagedPath", staged}, {"state", "done"}, {"url", 5},
                      {"displayUrl", "https://x.test/a.zip"}};
  auto result = finalize_download_reply(reply, std::nullopt, kManaged);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ((*result)["path"], staged);
  EXPECT_EQ((*result)["bytes"], 3);
  EXPECT_EQ((*result)["state"], "done");
  EXPECT_EQ((*result)["downloadId"], nullptr);
  EXPECT_EQ((*result)["displayUrl"], "https://x.test/a.zip");
  EXPECT_EQ(contents(staged), "zip");

  // With neither URL member there, the result has no "displayUrl" key.
  auto bare = finalize_download_reply({{"stagedPath", staged}}, std::nullopt, kManaged);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->contains("displayUrl"));
}

TEST_F(FinalizeDownload, RepliesWithoutAStagedPath) {
  // Each reply lacks a string "stagedPath": a non-object, an empty object, a number, a null and a
  // differently named member.
  for (const json& reply : {json("x"), json::object(), json({{"stagedPath", 3}}),
                            json({{"stagedPath", nullptr}}), json({{"path", "a"}})}) {
    auto result = finalize_download_reply(reply, shown(work() / "out" / "a.bin"), kOwn);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "download extension response did not include stagedPath");
  }
  // The destination folder is not created, because the reply is rejected before the destination is
  // checked.
  EXPECT_FALSE(platform::file_info(work() / "out"));
}

TEST_F(FinalizeDownload, ManagedProfileFileOutsideTheDownloadsFolderIsNeverTouched) {
  ASSERT_TRUE(platform::write_file(work() / "id_key", "secret"));
  ASSERT_TRUE(platform::create_dirs(staging()));
  const fs::path dest = work() / "taken";
  // The cases are a file outside the downloads folder, a path that climbs out of it with "..", and
  // the downloads folder itself, which has nothing below it. Each is refused at once, without
  // waiting for the deadline.
  for (const fs::path& staged :
       {work() / "id_key", staging() / ".." / ".." / ".." / ".." / "work" / "id_key", data() / "downloads"}) {
    auto result = finalize_download(shown(staged), shown(dest), kManaged);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(),
              "download staged path is outside the downloads directory: " + shown(staged));
  }
  EXPECT_EQ(contents(work() / "id_key"), "secret");
  EXPECT_FALSE(platform::file_info(dest));

  // A link inside the folder that leads outside it.
  std::error_code error;
  // A link inside the staging folder resolves by its final path to a file outside it, so it is
  // refused. The test is skipped where links cannot be made.
  fs::create_symlink(work() / "id_key", staging() / "link", error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  auto linked = finalize_download(shown(staging() / "link"), shown(dest), kManaged);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().to_string(), "download staged path is outside the downloads directory: " +
                                            shown(staging() / "link"));
  EXPECT_EQ(contents(work() / "id_key"), "secret");
}

// The destination's folder is made by the up-front check, before the first try. Waiting for that
// folder ensures the file is staged only after finalising has begun, and the default 3000 ms
// window lets a later try pick it up. "finally" is 7 bytes.
TEST_F(FinalizeDownload, LateFileIsMovedWithinTheWindow) {
  const fs::path staged = staging() / "late.bin";
  const fs::path dest = work() / "kept" / "late.bin";
  // The browser finishes writing once finalising has begun, which makes the destination's folder.
  std::thread browser([&] {
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(dest.parent_path()); }));
    stage("late.bin", "finally");
  });
  auto result = finalize_download(shown(staged), shown(dest), kManaged);
  browser.join();
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->path, shown(dest));
  EXPECT_EQ(result->bytes, 7u);
  EXPECT_EQ(contents(dest), "finally");
}

TEST_F(FinalizeDownload, MissingOrFolderStagedPathFailsAtTheDeadline) {
  ASSERT_TRUE(platform::create_dirs(staging() / "folder"));
  const std::string never = shown(staging() / "never.bin");
  const std::string folder = shown(staging() / "folder");
  // Neither a missing file nor a folder is refused outright, so each runs to the short deadline
  // under both origins.
  for (StagingOrigin origin : {kManaged, kOwn}) {
    auto missing = finalize_download(never, shown(work() / "x"), origin, kShortWaits);
    ASSERT_FALSE(missing);
    // The outermost context names the staged path, while the underlying cause is still
    // recognisable as not-found.
    EXPECT_EQ(missing.error().outermost(),
              "download source is not ready or does not exist yet: " + never);
    EXPECT_TRUE(platform::is_not_found(missing.error())) << missing.error().to_string();

    auto not_file = finalize_download(folder, shown(work() / "x"), origin, kShortWaits);
    ASSERT_FALSE(not_file);
    EXPECT_EQ(not_file.error().to_string(), "download source is not a file: " + folder);
    // The folder is left in place and nothing appears at the destination.
    EXPECT_TRUE(platform::file_info(staging() / "folder"));
    EXPECT_FALSE(platform::file_info(work() / "x"));
  }
}

// The user's own Firefox origin accepts a regular file of the user's outside the downloads folder
// and moves it.
TEST_F(FinalizeDownload, UsersOwnFirefoxFileIsMovedFromWhereverItSaved) {
  const fs::path saved = work() / "Downloads" / "report.pdf";
  ASSERT_TRUE(platform::create_dirs(saved.parent_path()));
  ASSERT_TRUE(platform::write_file(saved, "%PDF-2"));
  const fs::path dest = work() / "kept" / "report.pdf";
  auto result = finalize_download_reply({{"stagedPath", shown(saved)}}, shown(dest), kOwn);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ((*result)["path"], shown(dest));
  EXPECT_EQ((*result)["bytes"], 6);
  EXPECT_EQ(contents(dest), "%PDF-2");
  EXPECT_FALSE(platform::file_info(saved));
}

TEST_F(FinalizeDownload, UsersOwnFirefoxLinkIsNeverFollowedIntoAMove) {
  ASSERT_TRUE(platform::write_file(work() / "id_key", "secret"));
  const fs::path dest = work() / "taken";
  std::error_code error;
  fs::create_symlink(work() / "id_key", work() / "link", error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  fs::create_symlink(work() / "nowhere", work() / "dangling", error);
  ASSERT_FALSE(error) << error.message();
  // Both a link to a real file and a dangling link are refused at once. The link itself stays, and
  // its target is untouched.
  for (const fs::path& staged : {work() / "link", work() / "dangling"}) {
    auto result = finalize_download(shown(staged), shown(dest), kOwn);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "download staged path is a link: " + shown(staged));
    EXPECT_TRUE(platform::file_info(staged, platform::Links::kNoFollow));
  }
  EXPECT_EQ(contents(work() / "id_key"), "secret");
  EXPECT_FALSE(platform::file_info(dest, platform::Links::kNoFollow));
}

// Without a destination the placement checks are skipped, so even a link, or a file outside the
// downloads folder under the managed origin, is reported where it is. The size is that of the
// 5-byte target.
TEST_F(FinalizeDownload, WithoutDestinationNothingIsAskedOfWhereTheFileLies) {
  ASSERT_TRUE(platform::write_file(work() / "saved.bin", "12345"));
  std::vector<fs::path> staged = {work() / "saved.bin"};
  std::error_code error;
  fs::create_symlink(work() / "saved.bin", work() / "link", error);
  if (!error) staged.push_back(work() / "link");
  for (StagingOrigin origin : {kManaged, kOwn}) {
    for (const fs::path& path : staged) {
      auto result = finalize_download(shown(path), std::nullopt, origin);
      ASSERT_TRUE(result) << result.error().to_string();
      EXPECT_EQ(result->path, shown(path));
      EXPECT_EQ(result->bytes, 5u);
    }
  }
  EXPECT_EQ(contents(work() / "saved.bin"), "12345");
}

// A folder on another file system than the temporary folder, where one can be found: a rename
// from there fails and the copy fallback has to do the move.
std::optional<fs::path> other_volume_folder() {
  // The first candidate that exists as a folder is used.
  for (const char* candidate : {"/dev/shm", "Z:\\dev\\shm"}) {
    auto info = platform::file_info(candidate);
    if (info && info->kind == platform::FileKind::kDir) return fs::path(candidate);
  }
  return std::nullopt;
}

TEST_F(FinalizeDownload, FileOnAnotherVolumeIsCopiedAndTheStagedOneRemoved) {
  auto volume = other_volume_folder();
  if (!volume) GTEST_SKIP() << "no folder on another file system here";
  // The temporary root's own folder name keeps this folder apart from those of other runs.
  const fs::path folder = *volume / root().filename();
  ASSERT_TRUE(platform::create_dirs(folder));
  const fs::path saved = folder / "big.bin";
  const std::string bytes(300'000, 'b');
  ASSERT_TRUE(platform::write_file(saved, bytes));
  const fs::path dest = work() / "big.bin";
  auto result = finalize_download(shown(saved), shown(dest), kOwn);
  // Whether the staged file is left is read before the cleanup, and the folder is removed before
  // any assertion can return early.
  const bool staged_left = platform::file_info(saved).has_value();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->bytes, bytes.size());
  EXPECT_EQ(contents(dest), bytes);
  EXPECT_FALSE(staged_left);
}

// An existing destination is refused by the up-front check, before any try, with an "invalid_args"
// error.
TEST_F(FinalizeDownload, ExistingDestinationIsRefusedAndNeverReplaced) {
  const std::string staged = stage("a.txt", "new");
  const fs::path dest = work() / "a.txt";
  ASSERT_TRUE(platform::write_file(dest, "theirs"));
  auto refused = finalize_download(staged, shown(dest), kManaged, kShortWaits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "invalid_args: download destination already exists: " + shown(dest));

  // One that appears while the command waits for the browser is not replaced either: it comes
  // once the destination was checked and its folder made.
  const fs::path later = work() / "other" / "later.txt";
  const std::string pending = shown(staging() / "b.txt");
  // The thread waits for the destination folder that the check creates, writes a file at the
  // destination, and only then stages the download. The rename and the copy both refuse to replace
  // it, and the error names both failures.
  std::thread other([&] {
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(later.parent_path()); }));
    EXPECT_TRUE(platform::write_file(later, "theirs"));
    stage("b.txt", "new");
  });
  auto kept = finalize_download(pending, shown(later), kManaged);
  other.join();
  ASSERT_FALSE(kept);
  EXPECT_TRUE(kept.error().to_string().starts_with("failed to finalize download from " + pending +
                                                   " to " + shown(later) + ": rename failed: "))
      << kept.error().to_string();
  EXPECT_NE(kept.error().to_string().find("; copy fallback failed: "), std::string::npos);
  // Because no copy of this command's ever succeeded, the file written by the other thread is
  // never removed, and the staged file stays.
  EXPECT_EQ(contents(later), "theirs");
  EXPECT_EQ(contents(staging() / "b.txt"), "new");
  EXPECT_EQ(contents(dest), "theirs");

  // A link that leads nowhere is something there too.
  std::error_code error;
  // The destination check does not follow links, so a dangling link counts as something that
  // already exists.
  fs::create_symlink(work() / "nowhere", work() / "dangling", error);
  if (!error) {
    auto dangling = check_download_destination(shown(work() / "dangling"));
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().to_string(),
              "invalid_args: download destination already exists: " + shown(work() / "dangling"));
  }
}

}  // namespace
}  // namespace vesk
