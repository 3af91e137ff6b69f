#include "fileio/atomic_publish.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

using AtomicPublishTest = testing::TempFolder;

TEST_F(AtomicPublishTest, ReplacesTheFileAndLeavesNoTemporary) {
  const auto final_path = dir_ / "x.json";
  EXPECT_EQ(publication_temp_path(final_path), dir_ / "x.json.tmp");
  ASSERT_TRUE(publish_file_atomically(final_path, "old"));
  ASSERT_TRUE(publish_file_atomically(final_path, "new"));
  EXPECT_EQ(platform::read_file(final_path).value(), "new");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.json.tmp"));
}

TEST_F(AtomicPublishTest, NamesTheTemporaryWhenItCannotBeWritten) {
  const auto final_path = dir_ / "missing" / "x.json";
  auto outcome = publish_file_atomically(final_path, "x");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().outermost(),
            "failed to write " + platform::path_to_utf8(dir_ / "missing" / "x.json.tmp"));
}

}  // namespace
}  // namespace vesk
