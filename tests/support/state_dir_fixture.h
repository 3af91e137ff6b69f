#pragma once
// The test's temporary "work" folder is the working folder while the test runs,
// with a way to place state files in it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "state_file/state_file.h"
#include "support/temp_home.h"

namespace vesk::testing {

class StateDirTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(work());
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    TempHome::TearDown();
  }

  /// A valid state file's bytes.
  static std::string state_text(uint64_t created_at,
                                std::optional<std::string> profile = std::nullopt,
                                std::string origin = "https://a.example") {
    ActiveOriginStateFile file;
    file.createdAt = created_at;
    file.source = {origin + "/page", origin, "s-1", std::move(profile)};
    return state_file_pretty_json(file);
  }
  /// Writes `bytes` at `path`, relative to the working folder, making its folders.
  static void put(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
      ASSERT_TRUE(platform::create_dirs(path.parent_path()));
    }
    ASSERT_TRUE(platform::write_file(path, bytes));
  }
  static bool present(const std::filesystem::path& path) {
    return platform::file_info(path, platform::Links::kNoFollow).has_value();
  }

 private:
  std::filesystem::path saved_cwd_;
};

}  // namespace vesk::testing
