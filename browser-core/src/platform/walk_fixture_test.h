#pragma once
// Test fixture for the backends' link and walk tests: a fresh folder `dir_` holding "outside",
// a folder with one file that a link may point to (a walk must leave it alone).

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk::platform {

class WalkFixture : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dir_ = root() / "files";
    ASSERT_TRUE(create_dirs(dir_ / "outside"));
    ASSERT_TRUE(write_file(dir_ / "outside" / "keep.txt", "keep"));
  }
  std::filesystem::path dir_;
};

}  // namespace vesk::platform
