/*
 * Saves XDG_RUNTIME_DIR, makes a fresh folder with a short random name directly in the temporary
 * folder, and points the variable at it; the destructor puts the saved value back and removes the
 * folder with everything in it.
 */
#include "support/runtime_folder.h"

#include <gtest/gtest.h>

#include <system_error>

#include "platform/platform.h"
#include "support/random_name.h"

namespace vesk::testing {

namespace fs = std::filesystem;

RuntimeFolder::RuntimeFolder() : saved_(platform::get_env_text("XDG_RUNTIME_DIR")) {
  const fs::path temp = fs::absolute(fs::temp_directory_path());
  // Random, and new: a name another run holds is passed over.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::string name = "vr" + random_hex();
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name taken by another
    // run is passed over.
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
