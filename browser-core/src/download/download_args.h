#pragma once
// The arguments of `download <target> <path> [--timeout <ms>]` and
// `wait --download [<path>] [--timeout <ms>]`.

#include <cstdint>
#include <optional>
#include <string>

namespace vesk {

struct DownloadArgs {
  std::string target;
  std::string path;
  uint64_t timeout_ms = 60000;
  bool operator==(const DownloadArgs&) const = default;
};

struct WaitDownloadArgs {
  std::optional<std::string> path;
  uint64_t timeout_ms = 60000;
  bool operator==(const WaitDownloadArgs&) const = default;
};

}  // namespace vesk
