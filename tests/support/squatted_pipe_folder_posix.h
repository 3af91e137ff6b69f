#pragma once
// POSIX tests run as root only: a user whose pipe folder someone else made first, as a squatter
// in /tmp would. The user is a made-up one, so no real user's pipes and no other run's are near.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace vesk::testing {

class SquattedPipeFolder {
 public:
  /// Makes the pipe folder of a new user id (folder() stays empty when none could be made),
  /// owned by this process's user and open to all, as a squatter would leave it.
  SquattedPipeFolder() {
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      uint32_t random = 0;
      if (!platform::random_bytes({reinterpret_cast<uint8_t*>(&random), sizeof random})) break;
      uid_ = 3'000'000 + random % 1'000'000;
      const std::string dir = "/tmp/vesk-browser-pipes-" + std::to_string(uid_);
      std::error_code ec;
      if (!std::filesystem::exists("/run/user/" + std::to_string(uid_), ec) && ::mkdir(dir.c_str(), 0755) == 0) {
        folder_ = dir;
      }
    }
  }
  /// The folder goes with what the test put in it.
  ~SquattedPipeFolder() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  SquattedPipeFolder(const SquattedPipeFolder&) = delete;
  SquattedPipeFolder& operator=(const SquattedPipeFolder&) = delete;

  /// The user whose pipe folder it is.
  uint32_t uid() const { return uid_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  uint32_t uid_ = 0;
  std::filesystem::path folder_;
};

}  // namespace vesk::testing
