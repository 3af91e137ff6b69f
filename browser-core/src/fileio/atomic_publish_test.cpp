#include "fileio/atomic_publish.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"

namespace vesk {
namespace {

class AtomicPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vesk-publish-" + platform::sha256_hex(std::to_string(platform::monotonic_ms()) +
                                                   ::testing::UnitTest::GetInstance()
                                                       ->current_test_info()
                                                       ->name())
                                  .substr(0, 12));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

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
