#include "support/runtime_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "platform/platform.h"

namespace vesk::testing {

namespace fs = std::filesystem;

RuntimeFolder::RuntimeFolder() : saved_(platform::get_env_text("XDG_RUNTIME_DIR")) {
  const fs::path temp = fs::absolute(fs::temp_directory_path());
  // Random, and new: a name another run holds is passed over.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::array<uint8_t, 4> random{};
    EXPECT_TRUE(platform::random_bytes(random));
    std::string name = "vr";
    for (uint8_t b : random) {
      name += "0123456789abcdef"[b >> 4];
      name += "0123456789abcdef"[b & 15];
    }
    std::error_code ec;
    if (fs::create_directory(temp / name, ec)) path_ = temp / name;
  }
  EXPECT_FALSE(path_.empty()) << "no new folder could be made in " << temp;
  platform::set_env("XDG_RUNTIME_DIR", platform::path_to_utf8(path_));
}

RuntimeFolder::~RuntimeFolder() {
  platform::set_env("XDG_RUNTIME_DIR", saved_);
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace vesk::testing
