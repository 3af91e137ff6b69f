#pragma once
// The arguments of `download <target> <path> [--timeout <ms>]` and
// `wait --download [<path>] [--timeout <ms>]`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// The time-out both commands default to, in milliseconds.
inline constexpr uint64_t kDefaultDownloadTimeoutMs = 60000;

/// A positive decimal number of milliseconds, an optional leading "+" allowed; otherwise
/// "invalid_args: --timeout must be a positive integer".
Result<uint64_t> parse_timeout_ms(std::string_view text);

struct DownloadArgs {
  std::string target;
  std::string path;
  uint64_t timeout_ms = kDefaultDownloadTimeoutMs;
  bool operator==(const DownloadArgs&) const = default;
};

struct WaitDownloadArgs {
  std::optional<std::string> path;
  uint64_t timeout_ms = kDefaultDownloadTimeoutMs;
  bool operator==(const WaitDownloadArgs&) const = default;
};

}  // namespace vesk
