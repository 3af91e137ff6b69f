#pragma once
// A fresh empty folder `dir_` inside the test's temporary home, removed with it.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk::testing {

class TempFolder : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dir_ = root() / "folder";
    ASSERT_TRUE(platform::create_dirs(dir_));
  }
  std::filesystem::path dir_;
};

}  // namespace vesk::testing
