#include "download/finalize_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr FinalizeWaits kShortWaits{300, 50};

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
  fs::path staging() const { return data() / "downloads" / "Default"; }
  // Puts a file in the staging folder at once (written aside, then renamed into place).
  std::string stage(const std::string& name, const std::string& bytes) const {
    EXPECT_TRUE(platform::create_dirs(staging()));
    EXPECT_TRUE(platform::write_file(staging() / (name + ".part"), bytes));
    EXPECT_TRUE(platform::rename_replace(staging() / (name + ".part"), staging() / name));
    return shown(staging() / name);
  }
  std::string shown(const fs::path& path) const { return platform::path_to_utf8(path); }
  std::string contents(const fs::path& path) const {
    auto bytes = platform::read_file(path);
    return bytes ? *bytes : "<missing>";
  }
};

TEST_F(FinalizeDownload, ReplyMovesTheStagedFileIntoANewFolder) {
  const std::string staged = stage("report.pdf", "%PDF-1");
  const fs::path dest = work() / "out" / "nested" / "report.pdf";
  const json reply = {{"stagedPath", staged},
                      {"downloadId", 7},
                      {"url", "https://files.test/a/token123/report.pdf?sig=1"}};
  auto result = finalize_download_reply(reply, shown(dest));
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
  EXPECT_FALSE(platform::file_info(staging() / "report.pdf"));
}

TEST_F(FinalizeDownload, WithoutDestinationTheFileStays) {
  const std::string staged = stage("a.zip", "zip");
  const json reply = {{"stagedPath", staged}, {"state", "done"}, {"url", 5},
                      {"displayUrl", "https://x.test/a.zip"}};
  auto result = finalize_download_reply(reply, std::nullopt);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ((*result)["path"], staged);
  EXPECT_EQ((*result)["bytes"], 3);
  EXPECT_EQ((*result)["state"], "done");
  EXPECT_EQ((*result)["downloadId"], nullptr);
  EXPECT_EQ((*result)["displayUrl"], "https://x.test/a.zip");
  EXPECT_EQ(contents(staged), "zip");

  auto bare = finalize_download_reply({{"stagedPath", staged}}, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->contains("displayUrl"));
}

TEST_F(FinalizeDownload, RepliesWithoutAStagedPath) {
  for (const json& reply : {json("x"), json::object(), json({{"stagedPath", 3}}),
                            json({{"stagedPath", nullptr}}), json({{"path", "a"}})}) {
    auto result = finalize_download_reply(reply, shown(work() / "out" / "a.bin"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "download extension response did not include stagedPath");
  }
  EXPECT_FALSE(platform::file_info(work() / "out"));
}

TEST_F(FinalizeDownload, StagedFileOutsideTheDownloadsFolderIsNeverTouched) {
  ASSERT_TRUE(platform::write_file(work() / "id_key", "secret"));
  ASSERT_TRUE(platform::create_dirs(staging()));
  const fs::path dest = work() / "taken";
  for (const fs::path& staged :
       {work() / "id_key", staging() / ".." / ".." / ".." / ".." / "work" / "id_key", data() / "downloads"}) {
    auto result = finalize_download(shown(staged), shown(dest));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(),
              "download staged path is outside the downloads directory: " + shown(staged));
  }
  EXPECT_EQ(contents(work() / "id_key"), "secret");
  EXPECT_FALSE(platform::file_info(dest));

  // A link inside the folder that leads outside it.
  std::error_code error;
  fs::create_symlink(work() / "id_key", staging() / "link", error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  auto linked = finalize_download(shown(staging() / "link"), std::nullopt);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().to_string(), "download staged path is outside the downloads directory: " +
                                            shown(staging() / "link"));
  EXPECT_EQ(contents(work() / "id_key"), "secret");
}

TEST_F(FinalizeDownload, LateFileIsMovedWithinTheWindow) {
  const fs::path staged = staging() / "late.bin";
  const fs::path dest = work() / "late.bin";
  std::thread browser([&] {
    platform::sleep_ms(1000);
    stage("late.bin", "finally");
  });
  auto result = finalize_download(shown(staged), shown(dest));
  browser.join();
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->path, shown(dest));
  EXPECT_EQ(result->bytes, 7u);
  EXPECT_EQ(contents(dest), "finally");
}

TEST_F(FinalizeDownload, MissingOrFolderStagedPathFailsAtTheDeadline) {
  const std::string never = shown(staging() / "never.bin");
  auto missing = finalize_download(never, std::nullopt, kShortWaits);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "download source is not ready or does not exist yet: " + never);
  EXPECT_TRUE(missing.error().os_code() == platform::kFileNotFound ||
              missing.error().os_code() == platform::kPathNotFound);

  ASSERT_TRUE(platform::create_dirs(staging() / "folder"));
  const std::string folder = shown(staging() / "folder");
  auto not_file = finalize_download(folder, shown(work() / "x"), kShortWaits);
  ASSERT_FALSE(not_file);
  EXPECT_EQ(not_file.error().to_string(), "download source is not a file: " + folder);
  EXPECT_TRUE(platform::file_info(staging() / "folder"));
}

TEST_F(FinalizeDownload, ExistingDestinationIsRefusedAndNeverReplaced) {
  const std::string staged = stage("a.txt", "new");
  const fs::path dest = work() / "a.txt";
  ASSERT_TRUE(platform::write_file(dest, "theirs"));
  auto refused = finalize_download(staged, shown(dest), kShortWaits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "invalid_args: download destination already exists: " + shown(dest));

  // One that appears while the command waits for the browser is not replaced either.
  const fs::path later = work() / "later.txt";
  const std::string pending = shown(staging() / "b.txt");
  std::thread other([&] {
    platform::sleep_ms(200);
    EXPECT_TRUE(platform::write_file(later, "theirs"));
    stage("b.txt", "new");
  });
  auto kept = finalize_download(pending, shown(later));
  other.join();
  ASSERT_FALSE(kept);
  EXPECT_TRUE(kept.error().to_string().starts_with("failed to finalize download from " + pending +
                                                   " to " + shown(later) + ": rename failed: "))
      << kept.error().to_string();
  EXPECT_NE(kept.error().to_string().find("; copy fallback failed: "), std::string::npos);
  EXPECT_EQ(contents(later), "theirs");
  EXPECT_EQ(contents(staging() / "b.txt"), "new");
  EXPECT_EQ(contents(dest), "theirs");

  // A link that leads nowhere is something there too.
  std::error_code error;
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
