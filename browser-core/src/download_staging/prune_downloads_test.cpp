#include "download_staging/prune_downloads.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

using PruneDownloads = testing::TempHome;

TEST_F(PruneDownloads, AtTheAgeEdgeNeverThroughALink) {
  EXPECT_EQ(prune_downloads(platform::wall_clock_ms()).value(), 0u);  // no downloads folder yet
  const fs::path root = data() / "downloads";
  const fs::path outside = local_app_data() / "outside";
  const fs::path files[] = {root / "Default" / "a.pdf", root / "Default" / "sub" / "b.zip",
                            outside / "keep.txt"};
  for (const fs::path& f : files) {
    ASSERT_TRUE(platform::create_dirs(f.parent_path()));
    ASSERT_TRUE(platform::write_file(f, "x"));
  }
  // Every file gets one last-write time T; the walk must not reach "outside" through the link.
  const auto when = fs::last_write_time(files[0]);
  for (const fs::path& f : files) fs::last_write_time(f, when);
  const uint64_t t = platform::file_info(files[0])->modified_ms.value();
  std::error_code linked;
  fs::create_directory_symlink(outside, root / "Default" / "link", linked);
  // Wine may report a link made that is not there; then only the rest is checked.
  const bool has_link = !linked && fs::is_symlink(root / "Default" / "link");

  EXPECT_EQ(prune_downloads(t + kStagedDownloadMaxAgeMs).value(), 0u);
  EXPECT_TRUE(fs::exists(files[1]));
  EXPECT_EQ(prune_downloads(t + kStagedDownloadMaxAgeMs + 1).value(), 2u);
  // The folder the files left goes once it is old itself.
  EXPECT_EQ(prune_downloads(platform::wall_clock_ms() + 2 * kStagedDownloadMaxAgeMs).value(), 0u);
  EXPECT_FALSE(fs::exists(root / "Default" / "sub"));
  EXPECT_TRUE(fs::exists(root));
  EXPECT_TRUE(fs::exists(files[2]));
  if (has_link) {
    EXPECT_TRUE(fs::is_symlink(root / "Default" / "link"));
  }
  // A file from the future is not old.
  ASSERT_TRUE(platform::write_file(root / "late", "x"));
  EXPECT_EQ(prune_downloads(0).value(), 0u);
}

// A young empty folder may be one that a launch has just made for its browser.
TEST_F(PruneDownloads, AnEmptyFolderGoesOnceItsLastWriteIsOld) {
  const fs::path young = data() / "downloads" / "Work";
  ASSERT_TRUE(platform::create_dirs(young));
  const uint64_t made = platform::file_info(young)->modified_ms.value();
  EXPECT_EQ(prune_downloads(made + kStagedDownloadMaxAgeMs).value(), 0u);
  EXPECT_TRUE(fs::exists(young));
  EXPECT_EQ(prune_downloads(made + kStagedDownloadMaxAgeMs + 1).value(), 0u);
  EXPECT_FALSE(fs::exists(young));
}

}  // namespace
}  // namespace vesk
