#pragma once
// Test fixture: a fresh folder under the system's temporary folder, removed after the test.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace vesk::testing {

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<uint8_t, 8> r;
    ASSERT_TRUE(platform::random_bytes(r));
    std::string name = "vesk-test-";
    for (uint8_t b : r) name += "0123456789abcdef"[b & 15];
    dir_ = std::filesystem::temp_directory_path() / name;
    ASSERT_TRUE(platform::create_dirs(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

}  // namespace vesk::testing
