#pragma once
// Test fixture: points LOCALAPPDATA at a fresh temporary folder for the duration of a test.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "platform/platform.h"

namespace vesk::testing {

class TempLocalAppData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto old = platform::get_env("LOCALAPPDATA"); old && old->utf8) saved_ = old->utf8;
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("vesk-test-" + std::to_string(platform::wall_clock_ms()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    platform::set_env("LOCALAPPDATA", platform::path_to_utf8(root_));
  }
  void TearDown() override {
    platform::set_env("LOCALAPPDATA", saved_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  /// The folder LOCALAPPDATA names.
  const std::filesystem::path& root() const { return root_; }
  /// `<root>\vesk-browser`.
  std::filesystem::path data() const { return root_ / "vesk-browser"; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> saved_;
};

}  // namespace vesk::testing
