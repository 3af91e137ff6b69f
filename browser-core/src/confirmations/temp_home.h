#pragma once
// Test fixture: a fresh LOCALAPPDATA, with HOME pointed at the same folder so that the POSIX
// stand-in's secret key is made there and not in the user's home.

#include <optional>
#include <string>

#include "platform/platform.h"
#include "session/temp_local_app_data.h"

namespace vesk::testing {

class TempLocalAppDataAndHome : public TempLocalAppData {
 protected:
  void SetUp() override {
    TempLocalAppData::SetUp();
    if (auto old = platform::get_env("HOME"); old && old->utf8) home_ = old->utf8;
    platform::set_env("HOME", platform::path_to_utf8(root()));
  }
  void TearDown() override {
    platform::set_env("HOME", home_);
    TempLocalAppData::TearDown();
  }

 private:
  std::optional<std::string> home_;
};

}  // namespace vesk::testing
